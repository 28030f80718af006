/*
 * Feeds CP932 bytes to the transcoder, whole or cut into chunks, and compares the EUC-JP-MS bytes
 * as hex. The worked cases have their results written out, while the cut and random streams take
 * one call on a fresh transcoder as reference. A lead byte at the end of a chunk is held until the
 * next call, and a call with true ends the stream and gives out what is held. Several tests send
 * many streams through one transcoder, which works only because that last call leaves nothing
 * pending.
 */
#include "codepage/eucjp_transcoder.h"

#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "tests/support/cp932_tokens.h"
#include "tests/support/hex.h"

namespace {

using test_support::PrintTo;

using codepage::EucJpTranscoder;
using test_support::Hex;

// The stream converted in the chunks that cuts (ascending offsets) make, then an empty last one.
std::string Transcoded(EucJpTranscoder& transcoder, std::string_view bytes,
                       const std::vector<std::size_t>& cuts = {}) {
  std::string out;
  std::size_t start = 0;
  // Equal cuts give an empty chunk. A cut below the one before would make cut - start wrap around,
  // so substr would run to the end and bytes would be sent twice; one past the end makes a later
  // substr throw.
  for (const std::size_t cut : cuts) {
    out += transcoder.Convert(bytes.substr(start, cut - start), false);
    start = cut;
  }
  // Not marked as last, so a lead byte at the very end has to come out of the empty call below: a
  // 82 gives 61 here and 82 there.
  out += transcoder.Convert(bytes.substr(start), false);
  out += transcoder.Convert({}, true);
  return out;
}

std::string OneShot(std::string_view bytes) {
  EucJpTranscoder transcoder;
  return std::string(transcoder.Convert(bytes, true));
}

// A view made from a bare literal ends at its first zero byte, so a case that holds one needs its
// length given, as NulAndControls does with 4.
struct WorkedCase {
  const char* name;
  std::string_view cp932;
  std::string_view eucjp;
};

class EucJpWorkedTest : public testing::TestWithParam<WorkedCase> {};

// bytes between "<" and ">".
std::string Framed(std::string_view bytes) {
  std::string framed(1, '<');
  framed.append(bytes).push_back('>');
  return framed;
}

TEST_P(EucJpWorkedTest, ConvertsAsGlibcDoes) {
  const WorkedCase& c = GetParam();
  EXPECT_EQ(Hex(OneShot(c.cp932)), Hex(c.eucjp));
  // The same with a byte either side, in a stream cut after every byte.
  const std::string framed = Framed(c.cp932);
  // For 82 A0 the framed stream is 3C 82 A0 3E and the cuts are 0 to 4, so lead and trail come in
  // separate calls. The closing 3E is below 40, the lowest trail byte, so it cannot complete a
  // pair with a lead byte that ends a case.
  std::vector<std::size_t> every_byte;
  for (std::size_t i = 0; i <= framed.size(); ++i) every_byte.push_back(i);
  EucJpTranscoder transcoder;
  EXPECT_EQ(Hex(Transcoded(transcoder, framed, every_byte)), Hex(Framed(c.eucjp)));
}

constexpr WorkedCase kWorkedCases[] = {
    {"Ascii", "Hello, world!\r\n\t~\\ 0123456789", "Hello, world!\r\n\t~\\ 0123456789"},
    {"NulAndControls", std::string_view("\0\x01\x1F\x7F", 4),
     std::string_view("\0\x01\x1F\x7F", 4)},
    {"Hiragana", "\x82\xA0", "\xA4\xA2"},  // U+3042
    {"Kanji", "\x88\x9F\x98\x72", "\xB0\xA1\xCF\xD3"},
    {"FullWidthSymbols", "\x81\x60\x81\x5F\x81\x91\x81\xCA", "\xA1\xC1\xA1\xC0\xA1\xF1\xA2\xCC"},
    {"HalfWidthKatakana", "\xB1\xDF\xA1", "\x8E\xB1\x8E\xDF\x8E\xA1"},
    {"NecRow13", "\x87\x40\x87\x90", "\xAD\xA1\xA2\xE2"},
    {"IbmExtension", "\xFA\x40\xFC\x4B", "\x8F\xF3\xF3\x8F\xF4\xFE"},
    {"NecSelectedIbmExtension", "\xED\x40\xEE\xEF", "\x8F\xD4\xE3\x8F\xF3\xF3"},
    {"UserDefinedArea", "\xF0\x40\xF9\xFC", "\xF5\xA1\x8F\xFE\xFE"},
    {"InvalidSingleBytes", "\x80\xA0\xFD\xFE\xFF", "\x80\xA0\xFD\xFE\xFF"},
    {"LeadByteWithInvalidTrail", "\x82\x20\x81\x7F", "\x82\x20\x81\x7F"},
    // Decoding goes on at the trail: EA A5 is unassigned, and A5 alone is half-width katakana.
    {"LeadByteWithUnassignedTrail", "\x82\xFD\xEA\xA5", "\x82\xFD\xEA\x8E\xA5"},
    {"LeadByteBeforeAPair", "\x82\x82\xA0", "\xA3\xE2\xA0"},  // 82 82 is a pair, then A0 alone
    {"LeadByteAtTheEnd", "a\x82", "a\x82"},
    {"LongAsciiRunAroundKanji", "abcdefghijklmnop\x88\x9Fqrstuvwxyz0123456789",
     "abcdefghijklmnop\xB0\xA1qrstuvwxyz0123456789"},
};

INSTANTIATE_TEST_SUITE_P(Codes, EucJpWorkedTest, testing::ValuesIn(kWorkedCases),
                         test_support::CaseName());

TEST(EucJpStreamTest, HoldsALeadByteCutAtTheEndOfAChunk) {
  EucJpTranscoder transcoder;
  EXPECT_EQ(Hex(transcoder.Convert("a\x82", false)), Hex("a"));
  // A0 completes the held 82, b follows, and 88 is held in its turn. The literals are split
  // because a hex escape takes in the hex digits after it, and b is one.
  EXPECT_EQ(Hex(transcoder.Convert("\xA0"
                                   "b\x88",
                                   false)),
            Hex("\xA4\xA2"
                "b"));
  EXPECT_EQ(Hex(transcoder.Convert("\x9F", true)), Hex("\xB0\xA1"));
}

TEST(EucJpStreamTest, AnEmptyChunkKeepsThePendingLeadByte) {
  EucJpTranscoder transcoder;
  EXPECT_EQ(Hex(transcoder.Convert("\x82", false)), Hex(""));
  EXPECT_EQ(Hex(transcoder.Convert("", false)), Hex(""));
  EXPECT_EQ(Hex(transcoder.Convert("", false)), Hex(""));
  EXPECT_EQ(Hex(transcoder.Convert("\xA0", true)), Hex("\xA4\xA2"));
  EXPECT_EQ(Hex(transcoder.Convert("", true)), Hex(""));
}

TEST(EucJpStreamTest, ThePendingLeadByteWithAnInvalidTrailPassesThrough) {
  EucJpTranscoder transcoder;
  EXPECT_EQ(Hex(transcoder.Convert("\x82", false)), Hex(""));
  EXPECT_EQ(Hex(transcoder.Convert(" \x82", false)), Hex("\x82 "));
  // Pairs form from the left: the held 82 takes the first 82 as its trail, which gives A3 E2, and
  // A0 is left alone.
  EXPECT_EQ(Hex(transcoder.Convert("\x82\xA0", true)), Hex("\xA3\xE2\xA0"));
}

TEST(EucJpStreamTest, LastSetWithAPendingLeadByteEndsTheStream) {
  EucJpTranscoder transcoder;
  EXPECT_EQ(Hex(transcoder.Convert("a\x82", false)), Hex("a"));
  EXPECT_EQ(Hex(transcoder.Convert("", true)), Hex("\x82"));
  // A new stream: A0 is not the trail of the lead byte of the last one.
  EXPECT_EQ(Hex(transcoder.Convert("\xA0", true)), Hex("\xA0"));
  EXPECT_EQ(Hex(transcoder.Convert("\x82", true)), Hex("\x82"));
  EXPECT_EQ(Hex(transcoder.Convert("\xA0", true)), Hex("\xA0"));
}

TEST(EucJpStreamTest, SameBytesWhereverTheChunksAreCut) {
  EucJpTranscoder transcoder;
  const std::string bytes =
      "ab\x82\xA0\x93\xFA\x96\x7B"
      "c\xB1\x80\x81\x7F\x83\x41\x85\x40\xFF\xFA\x40\x82\x82\xA0\x87\x40\xF0\x40"
      "0123456789\x82";
  const std::string expected = Hex(OneShot(bytes));
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    for (std::size_t j = i; j <= bytes.size(); ++j) {
      // The repeated i adds an empty chunk at the first cut, which for some i falls between a lead
      // byte and its trail. The 38 bytes have 39 offsets, so 780 pairs of i and j are tried.
      EXPECT_EQ(Hex(Transcoded(transcoder, bytes, {i, i, j})), expected)
          << "cut at " << i << " and " << j;
    }
  }
  std::vector<std::size_t> every_byte;
  for (std::size_t i = 0; i <= bytes.size(); ++i) every_byte.push_back(i);
  EXPECT_EQ(Hex(Transcoded(transcoder, bytes, every_byte)), expected);
}

TEST(EucJpStreamTest, RandomStreamsInRandomChunksAsInOneGo) {
  EucJpTranscoder transcoder;
  std::mt19937 random(20240229);
  // Bytes of every kind: ASCII runs (line ends too), lead bytes, half-width katakana, any byte.
  const auto append_random = [&random](std::string& bytes) {
    switch (random() % 5) {
      case 0:
        bytes.append(random() % 24, static_cast<char>(0x20 + random() % 0x5F));
        break;
      case 1:
        bytes += static_cast<char>(random() % 0x80);
        break;
      case 2:
        // 81 to 9F, or E0 to FC. No trail is added here: the next piece may supply a fitting one
        // or not, or the stream ends.
        bytes += static_cast<char>(random() % 2 ? 0x81 + random() % 0x1F : 0xE0 + random() % 0x1D);
        break;
      case 3:
        bytes += static_cast<char>(0xA1 + random() % 0x3F);
        break;
      default:
        bytes += static_cast<char>(random() % 0x100);
        break;
    }
  };
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const std::size_t pieces = round == 0 ? 20000 : random() % 200;
    for (std::size_t k = 0; k < pieces; ++k) append_random(bytes);
    std::vector<std::size_t> cuts;
    // The step can be 0, which repeats a cut and gives an empty chunk; the condition keeps the
    // cuts within the stream, as Transcoded needs.
    for (std::size_t cut = random() % 4; cut <= bytes.size(); cut += random() % 40) {
      cuts.push_back(cut);
    }
    const std::string expected = Hex(OneShot(bytes));
    ASSERT_EQ(Hex(transcoder.Convert(bytes, true)), expected) << Hex(bytes);
    ASSERT_EQ(Hex(Transcoded(transcoder, bytes, cuts)), expected) << Hex(bytes);
  }
}

// ASCII runs of every length at every place against characters and bytes that start none: the
// stream gives its pieces' bytes put together, in one go and cut anywhere.
TEST(EucJpStreamTest, AsciiRunsAnywhereGiveThePiecesBytes) {
  test_support::Prng prng(932);
  for (int round = 0; round < 5000; ++round) {
    std::string expected;
    // The expected bytes come with the stream and not from a transcoder, so a mistake that whole
    // and chunked conversion share shows here too.
    const std::string cp932 = test_support::Cp932Stream(prng, nullptr, &expected);
    ASSERT_EQ(Hex(OneShot(cp932)), Hex(expected)) << Hex(cp932);
    // A shorter stream has no cut inside it, and size - 1 would be 0 or wrap around.
    if (cp932.size() < 2) continue;
    EucJpTranscoder transcoder;
    const std::size_t cut = 1 + prng.Below(static_cast<std::uint32_t>(cp932.size() - 1));
    ASSERT_EQ(Hex(Transcoded(transcoder, cp932, {cut})), Hex(expected)) << Hex(cp932) << " " << cut;
  }
}

}  // namespace
