// Differential tests of the vector kernels against the scalar reference kernels, at every level
// this machine supports. Every input and output is an exact-size heap allocation, so that the
// sanitizer build catches a read past the input as well as a write past the output: an encoder
// gets min(worst case, result length + kOutputPadding) units, the decoder one byte per unit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/cp932.h"
#include "tests/support/prng.h"
#include "tests/url_encode_levels.h"
#include "url_encode/dispatch.h"
#include "url_encode/internal.h"

namespace {

namespace internal = modUrlEncode::internal;
using codec_levels::Level;

using test_support::Prng;

constexpr std::u16string_view kUrlChars =
    u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/?#[]@!$&'()*+,;=% ";
constexpr std::u16string_view kUnreservedChars =
    u"@*-._0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

char16_t Japanese(Prng& prng) {
  switch (prng.Below(3)) {
    case 0:
      return prng.Between(0x3041, 0x3093);  // hiragana
    case 1:
      return prng.Between(0x30A1, 0x30F6);  // katakana
    default:
      return prng.Between(0x4E00, 0x9FA0);  // kanji
  }
}

// The text classes of the benchmark, and one with every kind of code unit.
enum class TextClass { kUrl, kJapanese, kMixed, kUnreserved, kAnything };

char16_t AnyUnit(Prng& prng) {
  switch (prng.Below(8)) {
    case 0:
      return prng.Between(0, 0x7F);
    case 1:
      return prng.Between(0x80, 0x7FF);
    case 2:
      return prng.Between(0xD800, 0xDBFF);
    case 3:
      return prng.Between(0xDC00, 0xDFFF);
    case 4:
      return prng.Between(0xDC80, 0xDCFF);  // escaped legacy byte
    case 5:
      return prng.Between(0xFF61, 0xFF9F);  // half-width katakana
    case 6:
      return Japanese(prng);
    default:
      return static_cast<char16_t>(prng.Below(0x10000));
  }
}

std::u16string RandomText(Prng& prng, TextClass kind, std::size_t length) {
  std::u16string text;
  while (text.size() < length) {
    switch (kind) {
      case TextClass::kUrl:
        text += kUrlChars[prng.Below(static_cast<std::uint32_t>(kUrlChars.size()))];
        break;
      case TextClass::kJapanese:
        if (prng.Below(6) == 0) {
          for (std::uint32_t i = 0, n = 1 + prng.Below(8); i < n; ++i) {
            text +=
                kUnreservedChars[prng.Below(static_cast<std::uint32_t>(kUnreservedChars.size()))];
          }
          text += u' ';
        } else {
          for (std::uint32_t i = 0, n = 1 + prng.Below(12); i < n; ++i) text += Japanese(prng);
        }
        break;
      case TextClass::kMixed:
        text += prng.Below(2) ? Japanese(prng)
                              : kUrlChars[prng.Below(static_cast<std::uint32_t>(kUrlChars.size()))];
        break;
      case TextClass::kUnreserved:
        text += kUnreservedChars[prng.Below(static_cast<std::uint32_t>(kUnreservedChars.size()))];
        break;
      case TextClass::kAnything:
        text += AnyUnit(prng);
        break;
    }
  }
  text.resize(length);
  return text;
}

// An exact-size heap copy of a span of T.
template <class T>
std::unique_ptr<T[]> HeapCopy(const T* data, std::size_t n) {
  std::unique_ptr<T[]> copy(new T[n]);
  if (n != 0) std::memcpy(copy.get(), data, n * sizeof(T));
  return copy;
}

using TextEncoder = char16_t* (*)(std::u16string_view, char16_t*);
using BytesEncoder = char16_t* (*)(std::string_view, char16_t*);

// Runs an encoder kernel on an exact-size copy of input with an output of exactly `capacity`
// units; fails when it returns past the capacity. Guard units follow the capacity, so that a
// store past it fails in a build without the sanitizer too.
template <class Char, class Kernel>
std::u16string RunEncoder(Kernel kernel, std::basic_string_view<Char> input, std::size_t capacity) {
  constexpr std::size_t kGuardUnits = 64;
  constexpr char16_t kGuard = 0xFFFF;  // no encoder writes it
  const auto in = HeapCopy(input.data(), input.size());
  const std::unique_ptr<char16_t[]> out(new char16_t[capacity + kGuardUnits]);
  std::fill(out.get() + capacity, out.get() + capacity + kGuardUnits, kGuard);
  const char16_t* const end =
      kernel(std::basic_string_view<Char>(in.get(), input.size()), out.get());
  const auto written = static_cast<std::size_t>(end - out.get());
  EXPECT_LE(written, capacity);
  EXPECT_TRUE(std::all_of(out.get() + capacity, out.get() + capacity + kGuardUnits,
                          [](char16_t c) { return c == kGuard; }))
      << "stored past the capacity of " << capacity << " units";
  return std::u16string(out.get(), std::min(written, capacity));
}

std::size_t Capacity(std::size_t worst_case, std::size_t result) {
  return std::min(worst_case, result + internal::kOutputPadding);
}

class VectorKernelTest : public testing::TestWithParam<Level> {
 protected:
  // The level's own kernels, including those its row leaves for a lower level's.
  const internal::Kernels& kernels() const { return internal::OwnKernelsFor(GetParam()); }

  // Every text encoder and its length at this level against the reference.
  ::testing::AssertionResult MatchesOnText(std::u16string_view text, bool legacy_too = true) const {
    const std::size_t n = text.size();
    const std::u16string utf8 = RunEncoder<char16_t>(&internal::EncodeUtf8, text, 9 * n);
    if (utf8.size() != internal::Utf8EncodedLength(text)) {
      return ::testing::AssertionFailure() << "reference UTF-8 length";
    }
    if (kernels().utf8_length(text) != utf8.size()) {
      return ::testing::AssertionFailure()
             << "UTF-8 length " << kernels().utf8_length(text) << " != " << utf8.size();
    }
    if (RunEncoder<char16_t>(kernels().encode_utf8, text, Capacity(9 * n, utf8.size())) != utf8) {
      return ::testing::AssertionFailure() << "UTF-8 output";
    }
    const std::u16string unicode = RunEncoder<char16_t>(&internal::EncodeUnicode, text, 6 * n);
    if (kernels().unicode_length(text) != unicode.size()) {
      return ::testing::AssertionFailure() << "%u length";
    }
    if (RunEncoder<char16_t>(kernels().encode_unicode, text, Capacity(6 * n, unicode.size())) !=
        unicode) {
      return ::testing::AssertionFailure() << "%u output";
    }
    if (!legacy_too) return ::testing::AssertionSuccess();
    const std::string legacy = codepage::ToLegacyBytes(text);
    return MatchesOnBytes(legacy, n);
  }

  // The legacy encoders on the bytes of a text of `units` code units.
  ::testing::AssertionResult MatchesOnBytes(std::string_view legacy, std::size_t units) const {
    const std::u16string sjis = RunEncoder<char>(&internal::EncodeSjis, legacy, 3 * legacy.size());
    if (RunEncoder<char>(kernels().encode_sjis, legacy, Capacity(3 * legacy.size(), sjis.size())) !=
        sjis) {
      return ::testing::AssertionFailure() << "Shift_JIS output";
    }
    const std::u16string euc = RunEncoder<char>(&internal::EncodeEuc, legacy, 6 * units);
    if (RunEncoder<char>(kernels().encode_euc, legacy, Capacity(6 * units, euc.size())) != euc) {
      return ::testing::AssertionFailure() << "EUC-JP output";
    }
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult DecodesLikeReference(std::u16string_view text) const {
    const auto in = HeapCopy(text.data(), text.size());
    const std::u16string_view view(in.get(), text.size());
    const std::unique_ptr<std::uint8_t[]> expected(new std::uint8_t[text.size()]);
    const std::unique_ptr<std::uint8_t[]> actual(new std::uint8_t[text.size()]);
    const std::size_t n = internal::Decode(view, expected.get());
    const std::size_t m = kernels().decode(view, actual.get());
    if (n != m || !std::equal(expected.get(), expected.get() + n, actual.get())) {
      return ::testing::AssertionFailure() << "decoded " << m << " bytes, reference " << n;
    }
    return ::testing::AssertionSuccess();
  }
};

// Legacy bytes as a text: ASCII as itself, other bytes as their escapes U+DC80-U+DCFF, so that
// ToLegacyBytes gives the bytes back and the text has one code unit per byte.
std::u16string BytesAsText(std::string_view bytes) {
  std::u16string text;
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    text += static_cast<char16_t>(b < 0x80 ? b : 0xDC00 + b);
  }
  return text;
}

TEST_P(VectorKernelTest, EveryCodeUnitInEveryPositionOfABlock) {
  // Sixteen texts of the 65,536 code units in order, each block's units rotated by r: every unit
  // at every position, in blocks of units of the same kind (ASCII, three-byte, surrogates).
  for (std::uint32_t r = 0; r < 16; ++r) {
    std::u16string text(0x10000, u'\0');
    for (std::uint32_t u = 0; u < 0x10000; ++u)
      text[(u & ~15u) | ((u + r) & 15)] = static_cast<char16_t>(u);
    // The legacy encoders get every byte pair in LegacyBytePairsInEveryPositionOfABlock.
    ASSERT_TRUE(MatchesOnText(text, false)) << "rotation " << r;
    ASSERT_TRUE(DecodesLikeReference(text)) << "rotation " << r;
  }
  // Every unit alone in a block of unreserved letters or of kana, at the positions next to the
  // edges of a block and of its halves.
  for (const char16_t background : {u'a', u'\u3042'}) {
    for (const std::size_t p : {0, 1, 7, 8, 14, 15}) {
      std::u16string text(16 * 0x10000 + 32, background);
      for (std::uint32_t u = 0; u < 0x10000; ++u) text[16 * u + p] = static_cast<char16_t>(u);
      ASSERT_TRUE(MatchesOnText(text, false))
          << "background " << int(background) << " position " << p;
      ASSERT_TRUE(DecodesLikeReference(text))
          << "background " << int(background) << " position " << p;
    }
  }
}

TEST_P(VectorKernelTest, SurrogatePairsInEveryPositionOfABlock) {
  Prng prng(11);
  for (std::size_t p = 0; p < 17; ++p) {
    // Every high surrogate with a random low one, every low with a random high one.
    for (int side = 0; side < 2; ++side) {
      std::u16string text(16 * 1024 + 32, u'x');
      for (std::uint32_t i = 0; i < 1024; ++i) {
        const char16_t high =
            side == 0 ? static_cast<char16_t>(0xD800 + i) : prng.Between(0xD800, 0xDBFF);
        const char16_t low =
            side == 1 ? static_cast<char16_t>(0xDC00 + i) : prng.Between(0xDC00, 0xDFFF);
        text[16 * i + p] = high;
        text[16 * i + p + 1] = low;
      }
      ASSERT_TRUE(MatchesOnText(text)) << "position " << p;
      ASSERT_TRUE(DecodesLikeReference(text)) << "position " << p;
    }
  }
}

TEST_P(VectorKernelTest, LoneSurrogatesAndPairsCutAtBlockEdges) {
  const std::u16string_view pieces[] = {u"\xD83D",
                                        u"\xDE00",
                                        u"\xD83D\xDE00",
                                        u"\xD83D\xD83D\xDE00",
                                        u"\xDE00\xD83D",
                                        u"\xD83D"
                                        u"a"};
  for (const std::u16string_view piece : pieces) {
    for (const char16_t background : {u'a', u'\u3042', u' '}) {
      for (const std::size_t at : {0, 1, 2, 7, 8, 9, 14, 15, 16, 17, 30, 31, 32, 33, 46, 47, 48}) {
        std::u16string text(64, background);
        text.replace(at, piece.size(), piece);
        text.resize(64);
        for (std::size_t length = at; length <= 64; ++length) {
          const std::u16string_view cut(text.data(), length);
          ASSERT_TRUE(MatchesOnText(cut)) << "at " << at << " length " << length;
          ASSERT_TRUE(DecodesLikeReference(cut)) << "at " << at << " length " << length;
        }
      }
    }
  }
}

TEST_P(VectorKernelTest, RandomTextsOfEveryLength) {
  Prng prng(12);
  for (const TextClass kind : {TextClass::kUrl, TextClass::kJapanese, TextClass::kMixed,
                               TextClass::kUnreserved, TextClass::kAnything}) {
    for (std::size_t length = 0; length <= 64; ++length) {
      for (int repeat = 0; repeat < 8; ++repeat) {
        const std::u16string text = RandomText(prng, kind, length);
        ASSERT_TRUE(MatchesOnText(text)) << "class " << int(kind) << " length " << length;
      }
    }
    for (int repeat = 0; repeat < 200; ++repeat) {
      const std::u16string text = RandomText(prng, kind, prng.Below(2000));
      ASSERT_TRUE(MatchesOnText(text)) << "class " << int(kind) << " length " << text.size();
    }
  }
}

TEST_P(VectorKernelTest, LegacyBytePairsInEveryPositionOfABlock) {
  // Every lead byte b with every next byte t, at every position of a block, after runs of
  // lead bytes of both parities (so that the pairing state at the block edge varies).
  for (const std::uint8_t background : {0x61, 0x82}) {
    for (std::size_t p = 0; p < 17; ++p) {
      std::string bytes(16 * 0x10000 + 32, static_cast<char>(background));
      for (std::uint32_t v = 0; v < 0x10000; ++v) {
        bytes[16 * v + p] = static_cast<char>(v >> 8);
        bytes[16 * v + p + 1] = static_cast<char>(v & 0xFF);
      }
      ASSERT_TRUE(MatchesOnBytes(bytes, bytes.size()))
          << "background " << int(background) << " at " << p;
    }
  }
}

TEST_P(VectorKernelTest, LeadByteRunsOfEveryLengthAndStartAmongAscii) {
  // Which lead bytes open pairs alternates along a run of them; a run of every length from every
  // position of a block, in ASCII, ends on an ASCII byte that the run's last lead byte takes as
  // its trail or not, and a half-width katakana byte or a lead without a trail now and then.
  const std::uint8_t leads[] = {0x81, 0x9F, 0xE0, 0xEF, 0xF0, 0xFC};
  const std::uint8_t after[] = {0x41, 0x20, 0x7F, 0x25, 0xB1, 0x9F, 0xFD};
  for (std::size_t start = 0; start < 17; ++start) {
    for (std::size_t run = 1; run <= 34; ++run) {
      for (const std::uint8_t lead : leads) {
        for (const std::uint8_t next : after) {
          std::string bytes(start, 'a');
          for (std::size_t i = 0; i < run; ++i)
            bytes += static_cast<char>(i % 3 == 2 ? 0x82 : lead);
          bytes += static_cast<char>(next);
          bytes += " a~.%";
          bytes.resize(96, 'b');
          ASSERT_TRUE(MatchesOnBytes(bytes, bytes.size()))
              << "run of " << run << " from " << start << ", lead " << int(lead) << ", then "
              << int(next);
        }
      }
    }
  }
}

TEST_P(VectorKernelTest, RandomLegacyBytes) {
  Prng prng(13);
  const std::uint8_t interesting[] = {0x20, 0x2B, 0x25, 0x41, 0x61, 0x7E, 0x7F, 0x80,
                                      0x81, 0x9F, 0xA0, 0xA1, 0xDF, 0xE0, 0xEF, 0xF0,
                                      0xF4, 0xF5, 0xFC, 0xFD, 0xFF, 0x40};
  for (int repeat = 0; repeat < 3000; ++repeat) {
    const std::size_t length =
        repeat < 1300 ? static_cast<std::size_t>(repeat % 65) : prng.Below(600);
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) {
      bytes += static_cast<char>(prng.Below(2) ? interesting[prng.Below(sizeof interesting)]
                                               : prng.Below(256));
    }
    ASSERT_TRUE(MatchesOnBytes(bytes, bytes.size())) << repeat;
    // The same bytes as a text, through the conversion, and the public operations.
    const std::u16string text = BytesAsText(bytes);
    ASSERT_EQ(codepage::ToLegacyBytes(text), bytes);
  }
  // Mostly lead bytes and other high bytes, so that blocks of high bytes end in runs of lead
  // bytes of either parity, followed now and then by an ASCII byte that a lead byte would take.
  for (int repeat = 0; repeat < 3000; ++repeat) {
    std::string bytes;
    for (std::size_t i = 0, n = prng.Below(300); i < n; ++i) {
      const std::uint32_t kind = prng.Below(20);
      bytes += static_cast<char>(
          kind < 9    ? (prng.Below(2) ? prng.Between(0x81, 0x9F) : prng.Between(0xE0, 0xFC))
          : kind < 18 ? prng.Between(0x80, 0xFF)
                      : interesting[prng.Below(7)]);
    }
    ASSERT_TRUE(MatchesOnBytes(bytes, bytes.size())) << repeat;
  }
}

TEST_P(VectorKernelTest, DecoderOnMalformedPercentInput) {
  Prng prng(14);
  const std::u16string_view alphabet =
      u"%%%%%0123456789abcdefABCDEFGg+ .\u3042\xDC81\xD83D\xDE00\u00FF\u0141";
  for (int repeat = 0; repeat < 4000; ++repeat) {
    const std::size_t length =
        repeat < 1300 ? static_cast<std::size_t>(repeat % 65) : prng.Below(400);
    std::u16string text;
    for (std::size_t i = 0; i < length; ++i) {
      text += alphabet[prng.Below(static_cast<std::uint32_t>(alphabet.size()))];
    }
    ASSERT_TRUE(DecodesLikeReference(text)) << repeat;
  }
  // Encoded texts, whole and cut anywhere; triplets with a digit of each kind replaced.
  for (const TextClass kind :
       {TextClass::kUrl, TextClass::kJapanese, TextClass::kMixed, TextClass::kAnything}) {
    for (int repeat = 0; repeat < 100; ++repeat) {
      std::u16string encoded = RunEncoder<char16_t>(
          &internal::EncodeUtf8, RandomText(prng, kind, prng.Below(200)), 9 * 200);
      for (int k = 0; k < 3 && !encoded.empty(); ++k) {
        encoded[prng.Below(static_cast<std::uint32_t>(encoded.size()))] =
            alphabet[prng.Below(static_cast<std::uint32_t>(alphabet.size()))];
      }
      for (std::size_t length = 0; length <= encoded.size(); length += 1 + prng.Below(7)) {
        ASSERT_TRUE(DecodesLikeReference(std::u16string_view(encoded).substr(0, length)));
      }
    }
  }
  // Each unit up to 0x17F and a sample of the rest as the "%" or either digit of an escape, in
  // every position of a block (every unit in every position, as plain text, is in
  // EveryCodeUnitInEveryPositionOfABlock).
  std::vector<std::uint32_t> units;
  for (std::uint32_t u = 0; u < 0x10000; u += u < 0x180 ? 1 : 97) units.push_back(u);
  for (std::size_t p = 0; p < 16; ++p) {
    for (int digit = 0; digit < 3; ++digit) {
      std::u16string text;
      for (const std::uint32_t u : units) {
        std::u16string block = u"ab%41%42%43%44%45%46%47%48";
        block.resize(16);
        block[p] = u'%';
        if (p + 1 < 16) block[p + 1] = u'4';
        if (p + 2 < 16) block[p + 2] = u'1';
        block[std::min<std::size_t>(p + digit, 15)] = static_cast<char16_t>(u);
        text += block;
      }
      ASSERT_TRUE(DecodesLikeReference(text)) << p << " " << digit;
    }
  }
}

// Blocks of 64 units (or legacy bytes), the widest step of any level: the cases above in the
// positions next to its edges, at the tail of a text and across block edges.
TEST_P(VectorKernelTest, EveryCodeUnitInEveryPositionOfA64UnitBlock) {
  // Each block's units rotated by r: every unit at every position, among units of its kind.
  for (std::uint32_t r = 0; r < 64; ++r) {
    std::u16string text(0x10000, u'\0');
    for (std::uint32_t u = 0; u < 0x10000; ++u)
      text[(u & ~63u) | ((u + r) & 63)] = static_cast<char16_t>(u);
    ASSERT_TRUE(MatchesOnText(text, false)) << "rotation " << r;
    ASSERT_TRUE(DecodesLikeReference(text)) << "rotation " << r;
  }
  // Every unit alone in a block of letters, of kana or of escapes, next to the block's edges.
  for (const std::u16string_view background : {u"a", u"\u3042", u"%41"}) {
    std::u16string block;
    while (block.size() < 64) block += background;
    block.resize(64);
    for (const std::size_t p : {0, 1, 62, 63}) {
      std::u16string text;
      text.reserve(64 * 0x10000 + 64);
      for (std::uint32_t u = 0; u < 0x10000; ++u) {
        text += block;
        text[text.size() - 64 + p] = static_cast<char16_t>(u);
      }
      text += block;
      ASSERT_TRUE(MatchesOnText(text, false)) << "position " << p;
      ASSERT_TRUE(DecodesLikeReference(text)) << "position " << p;
    }
  }
  // Every unit as the last, second last and third last of texts that end inside or just after
  // a block.
  for (const std::size_t length : {63, 64, 65, 66, 67, 127, 128, 129, 130, 131}) {
    for (const std::size_t from_end : {1, 2, 3}) {
      for (std::uint32_t u = 0; u < 0x10000; u += u < 0x100 ? 1 : 61) {
        std::u16string text(length, u'%');
        for (std::size_t i = 0; i < length; ++i) text[i] = u"%4a\u3042b"[i % 5];
        text[length - from_end] = static_cast<char16_t>(u);
        ASSERT_TRUE(MatchesOnText(text)) << length << " " << from_end << " " << u;
        ASSERT_TRUE(DecodesLikeReference(text)) << length << " " << from_end << " " << u;
      }
    }
  }
}

TEST_P(VectorKernelTest, EscapesAcrossTheEdgesOfA64UnitBlock) {
  // Each unit up to 0x17F and a sample of the rest as the "%" or either digit of an escape at
  // every position of a 64-unit block of other escapes, so that escapes run across its edges.
  std::vector<std::uint32_t> units;
  for (std::uint32_t u = 0; u < 0x10000; u += u < 0x180 ? 1 : 97) units.push_back(u);
  std::u16string blocks;
  while (blocks.size() < 64 * units.size() + 2) blocks += u"%e3%81%82";
  blocks.resize(64 * units.size() + 2);
  for (std::size_t p = 0; p < 64; ++p) {
    for (std::size_t digit = 0; digit < 3; ++digit) {
      std::u16string text = blocks;
      for (std::size_t b = 0; b < units.size(); ++b) {
        const std::size_t at = 64 * b + p;
        text[at] = u'%';
        text[at + 1] = u'4';
        text[at + 2] = u'A';
        text[at + digit] = static_cast<char16_t>(units[b]);
      }
      ASSERT_TRUE(DecodesLikeReference(text)) << p << " " << digit;
    }
  }
  // Runs of escapes, whole or cut, ending at every length around the first blocks.
  for (const std::u16string_view unit :
       {u"%41", u"%4", u"%", u"%%41", u"+%2B", u"%E3%81%82a", u"%\u3042", u"%4\xD83D\xDE00"}) {
    std::u16string text;
    while (text.size() < 200) text += unit;
    for (std::size_t length = 0; length <= 200; ++length) {
      ASSERT_TRUE(DecodesLikeReference(std::u16string_view(text).substr(0, length))) << length;
    }
  }
}

TEST_P(VectorKernelTest, RandomTextsAroundTheFirst64UnitBlocks) {
  Prng prng(15);
  for (const TextClass kind : {TextClass::kUrl, TextClass::kJapanese, TextClass::kMixed,
                               TextClass::kUnreserved, TextClass::kAnything}) {
    for (std::size_t length = 0; length <= 260; ++length) {
      for (int repeat = 0; repeat < 4; ++repeat) {
        const std::u16string text = RandomText(prng, kind, length);
        ASSERT_TRUE(MatchesOnText(text)) << "class " << int(kind) << " length " << length;
        ASSERT_TRUE(DecodesLikeReference(text)) << "class " << int(kind) << " length " << length;
        const std::u16string encoded =
            RunEncoder<char16_t>(&internal::EncodeUtf8, text, 9 * length);
        ASSERT_TRUE(DecodesLikeReference(encoded)) << "class " << int(kind) << " length " << length;
      }
    }
  }
}

TEST_P(VectorKernelTest, LegacyBytePairsNextToTheEdgesOfA64ByteBlock) {
  // As LegacyBytePairsInEveryPositionOfABlock, with 64-byte blocks, at the positions next to
  // their edges and middle.
  for (const std::uint8_t background : {0x61, 0x82}) {
    for (const std::size_t p : {0, 1, 2, 31, 32, 62, 63, 64}) {
      std::string bytes(64 * 0x10000 + 64, static_cast<char>(background));
      for (std::uint32_t v = 0; v < 0x10000; ++v) {
        bytes[64 * v + p] = static_cast<char>(v >> 8);
        bytes[64 * v + p + 1] = static_cast<char>(v & 0xFF);
      }
      ASSERT_TRUE(MatchesOnBytes(bytes, bytes.size()))
          << "background " << int(background) << " at " << p;
    }
  }
  // Runs of lead bytes of every length up to 130 from every offset, then an ASCII byte that the
  // last lead byte of an odd run takes.
  for (std::size_t offset = 0; offset < 64; ++offset) {
    for (std::size_t run = 0; run <= 130; ++run) {
      std::string bytes(offset, 'a');
      bytes.append(run, static_cast<char>(0x82));
      bytes += "A b";
      bytes.append(70, 'x');
      ASSERT_TRUE(MatchesOnBytes(bytes, bytes.size())) << offset << " " << run;
    }
  }
}

TEST_P(VectorKernelTest, BlocksOfEveryMixOfOneTwoAndThreeByteUnits) {
  // A block whose units give 16 to 48 UTF-8 bytes, in every count of three-byte and two-byte
  // units among ASCII ones (escaped or not), in shuffled order; then as little text as the blocks
  // leave behind them (16 to 31 units), and a second such block before the text's end, so that
  // the stores of a last group of bytes meet the end of an exact-size output.
  Prng prng(15);
  const std::u16string_view ascii = u"a %~Z.+/";
  for (std::size_t three = 0; three <= 16; ++three) {
    for (std::size_t two = 0; three + two <= 16; ++two) {
      for (int repeat = 0; repeat < 4; ++repeat) {
        std::u16string text;
        for (int block = 0; block < 2; ++block) {
          std::u16string units;
          for (std::size_t i = 0; i < 16; ++i) {
            units += i < three ? prng.Between(0x800, 0xD7FF)
                     : i < three + two
                         ? prng.Between(0x80, 0x7FF)
                         : ascii[prng.Below(static_cast<std::uint32_t>(ascii.size()))];
          }
          for (std::size_t i = 15; i > 0; --i)
            std::swap(units[i], units[prng.Below(static_cast<std::uint32_t>(i + 1))]);
          text += units;
        }
        text.resize(text.size() + 16 + prng.Below(16),
                    ascii[prng.Below(static_cast<std::uint32_t>(ascii.size()))]);
        ASSERT_TRUE(MatchesOnText(text, false)) << three << " three-byte, " << two << " two-byte";
        ASSERT_TRUE(MatchesOnText(std::u16string_view(text).substr(16), false))
            << three << " three-byte, " << two << " two-byte, one block";
      }
    }
  }
}

TEST_P(VectorKernelTest, EscapesCutAtTheEdgesOfLongBlocks) {
  // Blocks of 64 units decode with the digits one and two units on, and hand the digits an
  // escape takes past the block's end to the next block. Each piece at every position up to
  // past the second block's end, in plain text and in text of escapes, alone or with a unit
  // outside ASCII nearby (which sends its block the slow way), cut at the block edges.
  const std::u16string_view pieces[] = {u"%41", u"%4",   u"%",      u"%4G",   u"%G4",    u"%%41",
                                        u"%a%", u"%4%1", u"%41%42", u"+%2B+", u"%\u3042"};
  const std::u16string_view backgrounds[] = {u"abcdefgh", u"%E3%81%82", u"a+b%2F."};
  constexpr std::size_t kNoUnit = 1000;
  for (const std::u16string_view background : backgrounds) {
    std::u16string base;
    while (base.size() < 200) base += background;
    base.resize(200);
    for (const std::u16string_view piece : pieces) {
      for (std::size_t at = 0; at < 140; ++at) {
        for (const std::size_t outside : {kNoUnit, std::size_t{0}, std::size_t{63}, std::size_t{64},
                                          std::size_t{66}, std::size_t{129}}) {
          std::u16string text = base;
          if (outside != kNoUnit) text[outside] = u'\u00E9';
          text.replace(at, piece.size(), piece);
          text.resize(200);
          for (const std::size_t length :
               {at + piece.size(), std::size_t{65}, std::size_t{66}, std::size_t{67},
                std::size_t{130}, std::size_t{131}, std::size_t{200}}) {
            if (length > text.size()) continue;
            ASSERT_TRUE(DecodesLikeReference(std::u16string_view(text).substr(0, length)))
                << "piece " << testing::PrintToString(std::u16string(piece)) << " at " << at
                << " unit outside ASCII at " << outside << " length " << length;
          }
        }
      }
    }
  }
}

// The vector levels only: the scalar level is the reference itself.
std::vector<Level> VectorLevels() {
  std::vector<Level> levels = codec_levels::SupportedLevels();
  levels.erase(std::remove(levels.begin(), levels.end(), Level::kScalar), levels.end());
  return levels;
}

INSTANTIATE_TEST_SUITE_P(Levels, VectorKernelTest, testing::ValuesIn(VectorLevels()),
                         codec_levels::LevelParamName);
// A CPU without SSE4.1 has no vector level to test.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VectorKernelTest);

TEST(Dispatch, ForceLevelReturnsThePreviousLevel) {
  const Level best = internal::BestLevel();
  const Level before = internal::ForceLevel(Level::kScalar);
  EXPECT_EQ(before, best);
  EXPECT_EQ(internal::ForceLevel(best), Level::kScalar);
  EXPECT_EQ(&internal::ActiveKernels(), &internal::KernelsFor(best));
}

// A level may run a lower level's kernel for an operation, never a higher one's, which could
// need instructions that the level does not.
TEST(Dispatch, EachLevelRunsItsOwnKernelsOrALowerLevels) {
  const std::vector<Level> levels = codec_levels::SupportedLevels();
  auto from_level_or_below = [&levels](std::size_t row, auto member) {
    for (std::size_t lower = 0; lower <= row; ++lower) {
      if (internal::KernelsFor(levels[row]).*member ==
          internal::OwnKernelsFor(levels[lower]).*member)
        return true;
    }
    return false;
  };
  for (std::size_t row = 0; row < levels.size(); ++row) {
    SCOPED_TRACE(internal::LevelName(levels[row]));
    EXPECT_TRUE(from_level_or_below(row, &internal::Kernels::encode_utf8));
    EXPECT_TRUE(from_level_or_below(row, &internal::Kernels::utf8_length));
    EXPECT_TRUE(from_level_or_below(row, &internal::Kernels::encode_sjis));
    EXPECT_TRUE(from_level_or_below(row, &internal::Kernels::encode_euc));
    EXPECT_TRUE(from_level_or_below(row, &internal::Kernels::encode_unicode));
    EXPECT_TRUE(from_level_or_below(row, &internal::Kernels::unicode_length));
    EXPECT_TRUE(from_level_or_below(row, &internal::Kernels::decode));
  }
}

TEST(Dispatch, ThisMachineRunsTheLevelsItReports) {
  std::string names;
  for (const Level level : codec_levels::SupportedLevels()) {
    EXPECT_TRUE(internal::LevelSupported(level));
    names += std::string(names.empty() ? "" : " ") + internal::LevelName(level);
  }
  EXPECT_TRUE(internal::LevelSupported(Level::kScalar));
  // The levels every level-parameterised codec test runs at on this machine.
  RecordProperty("codec_levels", names);
  std::printf("codec levels tested: %s\n", names.c_str());
}

TEST(Dispatch, Avx512LevelNeedsEveryExtensionItUses) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  // libgcc's own CPU and operating-system checks, as an independent account.
  __builtin_cpu_init();
  const bool has_all = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                       __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
                       __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
                       __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("avx2");
  EXPECT_EQ(internal::LevelSupported(Level::kAvx512), has_all);
  if (has_all) {
    EXPECT_EQ(internal::BestLevel(), Level::kAvx512);
  }
#else
  EXPECT_FALSE(internal::LevelSupported(Level::kAvx512));
#endif
}

}  // namespace
