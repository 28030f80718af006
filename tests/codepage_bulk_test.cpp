#include "platform/codepage.h"

#include <cstddef>
#include <cstdio>
#include <ostream>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/hex.h"

namespace {

using platform::DecodeText;
using platform::EncodeText;
using platform::InvalidBytes;
using platform::LegacyTranscoder;
using platform::MaxLegacyBytes;
using platform::ToLegacyBytes;
using test_support::Hex;

// Another name of code page 932, whose conversions take iconv's general path rather than the
// tables behind "CP932".
constexpr std::string_view kCp932Alias = "WINDOWS-31J";

// ---------------------------------------------------------------------------------------------
// Text into legacy bytes, whole and into a buffer

// ASCII, kanji, half-width katakana and an unmappable character, so that the text mixes every
// kind of code-page entry.
constexpr std::u16string_view kFiller = u"ab\u3042cd\u65E5\uFF71e\u0100fgh";

struct SurrogateCase {
  const char* name;
  std::u16string_view surrogates;
};

void PrintTo(const SurrogateCase& c, std::ostream* os) { *os << c.name; }

class SurrogatePositionTest : public testing::TestWithParam<SurrogateCase> {};

// Surrogates, which need their neighbour, at every position in and across the blocks that the
// conversion takes at a time.
TEST_P(SurrogatePositionTest, GiveWhatIconvGivesAtEveryPosition) {
  std::u16string filler;
  while (filler.size() < 300) filler += kFiller;
  for (std::size_t at = 0; at < 200; ++at) {
    const std::u16string text =
        filler.substr(0, at) + std::u16string(GetParam().surrogates) + filler.substr(at, 100);
    const std::string expected = Hex(EncodeText(text, kCp932Alias));
    ASSERT_EQ(Hex(ToLegacyBytes(text)), expected) << "at " << at;
    std::vector<char> buffer(MaxLegacyBytes(text.size()));  // exactly the room promised
    const std::size_t length = ToLegacyBytes(text, buffer);
    ASSERT_EQ(Hex(std::string_view(buffer.data(), length)), expected) << "at " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SurrogatePositionTest,
    testing::Values(SurrogateCase{"Pair", u"\U0001F600"},
                    SurrogateCase{"PairWhoseLowHalfLooksLikeAnEscape", u"\xD800\xDC80"},
                    SurrogateCase{"LoneHigh", u"\xD83D"}, SurrogateCase{"LoneLow", u"\xDE00"},
                    SurrogateCase{"Escapes", u"\xDC80\xDCFF\xDC82"},
                    SurrogateCase{"HighThenEscape", u"\xD83D\xDC81"}),
    [](const testing::TestParamInfo<SurrogateCase>& info) { return std::string(info.param.name); });

TEST(ToLegacyBytesIntoBufferTest, GivesTheWholeConversionInExactlyTheRoomPromised) {
  const std::u16string texts[] = {
      u"",
      u"plain ASCII that is longer than one group of units",
      u"\u3042\u3044\u3046\u65E5\u672C\u8A9E",
      u"|\u5C71\u7530|Guitar|\uFF8A\uFF9D\uFF76\uFF78|\r\n",
      u"\xDC80\u0100\U0001F600\u3000",
  };
  for (const std::u16string& text : texts) {
    std::vector<char> buffer(MaxLegacyBytes(text.size()));
    const std::size_t length = ToLegacyBytes(text, buffer);
    EXPECT_EQ(Hex(std::string_view(buffer.data(), length)), Hex(ToLegacyBytes(text))) << Hex(text);
    EXPECT_EQ(Hex(ToLegacyBytes(text)), Hex(EncodeText(text, kCp932Alias))) << Hex(text);
  }
}

TEST(ToLegacyBytesIntoBufferTest, RefusesABufferWithLessRoom) {
  std::vector<char> buffer(5);
  EXPECT_THROW(ToLegacyBytes(u"abc", buffer), std::length_error);
  EXPECT_EQ(ToLegacyBytes(u"ab", std::span<char>(buffer).first(4)), 2u);
}

// ---------------------------------------------------------------------------------------------
// Code page 932 straight into other charsets

// What the conversion through text gives for the whole stream.
std::string ThroughText(std::string_view bytes, std::string_view charset) {
  return EncodeText(DecodeText(bytes, "CP932", InvalidBytes::kEscape), charset);
}

// The stream converted in the chunks that cuts (ascending offsets) make, then an empty last one.
std::string Transcoded(LegacyTranscoder& transcoder, std::string_view bytes,
                       const std::vector<std::size_t>& cuts = {}) {
  std::string out;
  std::size_t start = 0;
  for (const std::size_t cut : cuts) {
    out += transcoder.Convert(bytes.substr(start, cut - start), false);
    start = cut;
  }
  out += transcoder.Convert(bytes.substr(start), false);
  out += transcoder.Convert({}, true);
  return out;
}

// The charsets that the transcoder supports; EUC-JP-MS is the one that the page publisher uses.
class LegacyTranscoderTest : public testing::TestWithParam<std::string_view> {};

TEST_P(LegacyTranscoderTest, EverySingleByteAndBytepairAsThroughText) {
  const std::string_view charset = GetParam();
  LegacyTranscoder transcoder(charset);
  for (unsigned b = 0; b < 0x100; ++b) {
    const std::string byte(1, static_cast<char>(b));
    for (const std::string& bytes : {byte, "a" + byte + "1", "\x82\xA0" + byte}) {
      ASSERT_EQ(Hex(transcoder.Convert(bytes, true)), Hex(ThroughText(bytes, charset)))
          << Hex(bytes);
    }
  }
  for (unsigned code = 0; code < 0x10000; ++code) {
    const std::string pair{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    // Alone, and followed by a lead byte that the end of the stream leaves without its trail.
    for (const std::string& bytes : {pair, pair + "\x82"}) {
      ASSERT_EQ(Hex(transcoder.Convert(bytes, true)), Hex(ThroughText(bytes, charset)))
          << Hex(bytes);
    }
  }
}

TEST_P(LegacyTranscoderTest, RandomStreamsInRandomChunksAsThroughText) {
  const std::string_view charset = GetParam();
  LegacyTranscoder transcoder(charset);
  std::mt19937 random(20240229);
  // Bytes of every kind: ASCII (line ends too), lead bytes, half-width katakana, any byte.
  const auto random_byte = [&random]() -> char {
    switch (random() % 4) {
      case 0:
        return static_cast<char>(random() % 0x80);
      case 1:
        return static_cast<char>(random() % 2 ? 0x81 + random() % 0x1F : 0xE0 + random() % 0x1D);
      case 2:
        return static_cast<char>(0xA1 + random() % 0x3F);
      default:
        return static_cast<char>(random() % 0x100);
    }
  };
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(random() % 300, '\0');
    for (char& b : bytes) b = random_byte();
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 0; cut <= bytes.size(); cut += 1 + random() % 40) cuts.push_back(cut);
    const std::string expected = Hex(ThroughText(bytes, charset));
    ASSERT_EQ(Hex(transcoder.Convert(bytes, true)), expected) << Hex(bytes);
    ASSERT_EQ(Hex(Transcoded(transcoder, bytes, cuts)), expected) << Hex(bytes);
  }
}

TEST_P(LegacyTranscoderTest, SameBytesWhereverTheChunksAreCut) {
  const std::string_view charset = GetParam();
  LegacyTranscoder transcoder(charset);
  const std::string bytes =
      "ab\x82\xA0\x93\xFA\x96\x7B"
      "c\xB1\x80\x81\x7F\x83\x41\x85\x40\xFF\xFA\x40\x82\x82\xA0\x82";
  const std::string expected = Hex(ThroughText(bytes, charset));
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    for (std::size_t j = i; j <= bytes.size(); ++j) {
      EXPECT_EQ(Hex(Transcoded(transcoder, bytes, {i, i, j})), expected)
          << "cut at " << i << " and " << j;
    }
  }
  std::vector<std::size_t> every_byte;
  for (std::size_t i = 0; i <= bytes.size(); ++i) every_byte.push_back(i);
  EXPECT_EQ(Hex(Transcoded(transcoder, bytes, every_byte)), expected);
}

INSTANTIATE_TEST_SUITE_P(Charsets, LegacyTranscoderTest,
                         testing::Values("EUC-JP-MS", "CP932", "UTF-8", "EUC-JP"),
                         [](const testing::TestParamInfo<std::string_view>& info) {
                           std::string name;
                           for (const char c : info.param) {
                             if (c != '-') name += c;
                           }
                           return name;
                         });

TEST(LegacyTranscoderStreamTest, HoldsACutCharacterUntilTheNextChunkOrTheEnd) {
  LegacyTranscoder transcoder("EUC-JP-MS");
  EXPECT_EQ(Hex(transcoder.Convert("a\x82", false)), Hex("a"));
  EXPECT_EQ(Hex(transcoder.Convert("", false)), Hex(""));
  EXPECT_EQ(Hex(transcoder.Convert("\xA0\x82", false)), Hex("\xA4\xA2"));
  // The end of the stream: the lead byte passes through, and the next stream starts afresh.
  EXPECT_EQ(Hex(transcoder.Convert("", true)), Hex("\x82"));
  EXPECT_EQ(Hex(transcoder.Convert("\xA0", true)), Hex("\xA0"));
}

TEST(LegacyTranscoderStreamTest, RefusesCharsetsItCannotConvertCharacterByCharacter) {
  // Unknown, with shift states, with a byte order mark.
  for (const std::string_view charset : {"NO-SUCH-CHARSET", "ISO-2022-JP", "UTF-16", ""}) {
    const std::string quoted = "\"" + std::string(charset) + "\"";
    try {
      LegacyTranscoder transcoder(charset);
      ADD_FAILURE() << "no exception for " << quoted;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(quoted), std::string::npos) << error.what();
    }
  }
}

}  // namespace
