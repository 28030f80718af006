// Properties of the URL codec over generated and exhaustive inputs: each encoder's output
// decodes to exactly the bytes it encodes (checked against independent oracles), holds only the
// characters it may hold, and never outgrows its worst-case buffer.

#include "url_encode/url_encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/cp932.h"
#include "platform/charset.h"
#include "tests/support/prng.h"
#include "tests/url_encode_levels.h"
#include "tests/url_encode_oracle.h"
#include "url_encode/internal.h"

namespace {

using codec_oracle::IsUnreserved;
using codec_oracle::PercentEncodeBytes;
using codec_oracle::ReferenceUtf8;
using modUrlEncode::UrlDecode;
using modUrlEncode::UrlEncodeEUC;
using modUrlEncode::UrlEncodeSJIS;
using modUrlEncode::UrlEncodeUnicode;
using modUrlEncode::UrlEncodeUTF8;

constexpr int kTexts = 3000;

using test_support::Prng;

// Kanji that code page 932 writes in the JIS X 0208 kanji rows (first bytes 0x88-0x9F and
// 0xE0-0xEA), where it and Windows-compatible EUC-JP are the same table.
const std::u16string& JisKanji() {
  static const std::u16string kanji = [] {
    std::u16string pool;
    for (char16_t c = 0x4E00; c < 0x9FA0; c += 3) {
      const std::string bytes = codepage::ToLegacyBytes(std::u16string(1, c));
      const auto lead = static_cast<std::uint8_t>(bytes[0]);
      if (bytes.size() == 2 && ((lead >= 0x88 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA)))
        pool += c;
    }
    return pool;
  }();
  return kanji;
}

enum class Repertoire {
  kAnything,  // every kind of code unit, surrogates and escaped bytes included
  kJisRows,   // ASCII, kana, JIS X 0208 kanji and half-width katakana only
};

std::u16string RandomText(Prng& prng, Repertoire repertoire) {
  std::u16string text;
  const std::uint32_t length = prng.Below(48);
  const std::uint32_t kinds = repertoire == Repertoire::kJisRows ? 6 : 12;
  while (text.size() < length) {
    switch (prng.Below(kinds)) {
      case 0:
        text += prng.Between(0x20, 0x7E);  // printable ASCII
        break;
      case 1:
        text += prng.Between(0x00, 0x7F);  // any ASCII, controls included
        break;
      case 2:
        text += prng.Between(0x3041, 0x3093);  // hiragana
        break;
      case 3:
        text += prng.Between(0x30A1, 0x30F6);  // katakana
        break;
      case 4:
        text += JisKanji()[prng.Below(static_cast<std::uint32_t>(JisKanji().size()))];
        break;
      case 5:
        text += prng.Between(0xFF61, 0xFF9F);  // half-width katakana
        break;
      case 6:
        text += prng.Between(0x4E00, 0x9FFF);  // any CJK ideograph
        break;
      case 7:
        text += {prng.Between(0xD800, 0xDBFF), prng.Between(0xDC00, 0xDFFF)};  // pair
        break;
      case 8:
        text += prng.Between(0xD800, 0xDFFF);  // lone surrogate (unless it happens to pair)
        break;
      case 9:
        text += prng.Between(0xDC80, 0xDCFF);  // a single escaped legacy byte
        break;
      case 10:
        text += prng.Between(0x0080, 0x07FF);  // two-byte UTF-8 range
        break;
      default:
        text += static_cast<char16_t>(prng.Below(0x10000));  // any code unit
        break;
    }
  }
  return text;
}

std::vector<std::u16string> RandomTexts(std::uint64_t seed, Repertoire repertoire) {
  Prng prng(seed);
  std::vector<std::u16string> texts;
  for (int i = 0; i < kTexts; ++i) texts.push_back(RandomText(prng, repertoire));
  return texts;
}

std::string Decoded(std::u16string_view encoded) {
  std::vector<std::uint8_t> bytes;
  UrlDecode(encoded, bytes);
  return {bytes.begin(), bytes.end()};
}

bool IsUpperHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); }

// "+", unreserved characters, and "%" followed by two upper-case digits, nothing else.
::testing::AssertionResult HoldsOnlyPercentAlphabet(std::u16string_view encoded) {
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char16_t c = encoded[i];
    if (c == u'+' || IsUnreserved(c)) continue;
    if (c == u'%' && i + 2 < encoded.size() && IsUpperHex(encoded[i + 1]) &&
        IsUpperHex(encoded[i + 2])) {
      i += 2;
      continue;
    }
    return ::testing::AssertionFailure() << "unit " << int(c) << " at " << i;
  }
  return ::testing::AssertionSuccess();
}

// Undoes the "%u" form, checking on the way that it holds only what it may.
::testing::AssertionResult UndoUnicodeEscapes(std::u16string_view encoded, std::u16string& out) {
  out.clear();
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char16_t c = encoded[i];
    if (IsUnreserved(c)) {
      out += c;
    } else if (c == u'%' && i + 5 < encoded.size() && encoded[i + 1] == u'u' &&
               std::all_of(&encoded[i + 2], &encoded[i + 6], IsUpperHex)) {
      out += static_cast<char16_t>(
          std::stoi(std::string(encoded.begin() + static_cast<std::ptrdiff_t>(i) + 2,
                                encoded.begin() + static_cast<std::ptrdiff_t>(i) + 6),
                    nullptr, 16));
      i += 5;
    } else {
      return ::testing::AssertionFailure() << "unit " << int(c) << " at " << i;
    }
  }
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------------
// Round trips and alphabets over generated text. Every suite of this file runs at every
// instruction-set level the machine supports (tests/url_encode_levels.h).

CODEC_LEVEL_SUITE(GeneratedText);
CODEC_LEVEL_SUITE(Exhaustive);
CODEC_LEVEL_SUITE(OverrunGuard);

TEST_P(GeneratedText, Utf8EncodesReferenceUtf8Bytes) {
  for (const std::u16string& text : RandomTexts(1, Repertoire::kAnything)) {
    const std::u16string encoded = UrlEncodeUTF8(text);
    const std::string utf8 = ReferenceUtf8(text);
    ASSERT_EQ(Decoded(encoded), utf8);
    ASSERT_EQ(encoded, PercentEncodeBytes(utf8));
    ASSERT_TRUE(HoldsOnlyPercentAlphabet(encoded));
  }
}

TEST_P(GeneratedText, SjisEncodesLegacyBytes) {
  for (const std::u16string& text : RandomTexts(2, Repertoire::kAnything)) {
    const std::u16string encoded = UrlEncodeSJIS(text);
    const std::string legacy = codepage::ToLegacyBytes(text);
    ASSERT_EQ(Decoded(encoded), legacy);
    ASSERT_TRUE(HoldsOnlyPercentAlphabet(encoded));
    ASSERT_LE(encoded.size(), 3 * legacy.size());
  }
}

TEST_P(GeneratedText, EucEncodesWindowsEucJpBytes) {
  for (const std::u16string& text : RandomTexts(3, Repertoire::kJisRows)) {
    const std::u16string encoded = UrlEncodeEUC(text);
    ASSERT_EQ(Decoded(encoded), platform::EncodeText(text, "EUC-JP-MS"));
    ASSERT_TRUE(HoldsOnlyPercentAlphabet(encoded));
  }
}

TEST_P(GeneratedText, EucHoldsOnlyPercentAlphabetForAnyText) {
  for (const std::u16string& text : RandomTexts(4, Repertoire::kAnything)) {
    const std::u16string encoded = UrlEncodeEUC(text);
    ASSERT_TRUE(HoldsOnlyPercentAlphabet(encoded));
    ASSERT_LE(encoded.size(), 6 * text.size());
  }
}

TEST_P(GeneratedText, UnicodeEscapesUndoToText) {
  for (const std::u16string& text : RandomTexts(5, Repertoire::kAnything)) {
    std::u16string undone;
    ASSERT_TRUE(UndoUnicodeEscapes(UrlEncodeUnicode(text), undone));
    ASSERT_EQ(undone, text);
  }
}

// ---------------------------------------------------------------------------------------------
// Exhaustive checks against the oracles.

TEST_P(Exhaustive, Utf8EveryCodeUnitAlone) {
  // Each unit is followed by "x", so no two surrogates meet.
  std::u16string text;
  for (std::uint32_t u = 0; u < 0x10000; ++u) text += {static_cast<char16_t>(u), u'x'};
  EXPECT_EQ(UrlEncodeUTF8(text), PercentEncodeBytes(ReferenceUtf8(text)));
}

TEST_P(Exhaustive, Utf8EveryLoneSurrogateAtEnd) {
  for (std::uint32_t u = 0xD800; u < 0xE000; ++u) {
    const std::u16string text = {u'a', static_cast<char16_t>(u)};
    ASSERT_EQ(UrlEncodeUTF8(text), PercentEncodeBytes(ReferenceUtf8(text))) << u;
  }
}

TEST_P(Exhaustive, Utf8EverySurrogatePair) {
  std::u16string text;
  for (std::uint32_t high = 0xD800; high < 0xDC00; ++high) {
    for (std::uint32_t low = 0xDC00; low < 0xE000; ++low) {
      text += {static_cast<char16_t>(high), static_cast<char16_t>(low)};
    }
  }
  EXPECT_EQ(UrlEncodeUTF8(text), PercentEncodeBytes(ReferenceUtf8(text)));
}

TEST_P(Exhaustive, UnicodeEveryCodeUnit) {
  std::u16string text;
  for (std::uint32_t u = 0; u < 0x10000; ++u) text += static_cast<char16_t>(u);
  std::u16string undone;
  ASSERT_TRUE(UndoUnicodeEscapes(UrlEncodeUnicode(text), undone));
  EXPECT_EQ(undone, text);
}

// Every character that code page 932 writes with two bytes, split by where its row lies.
struct DoubleByteCharacters {
  std::u16string jis_and_user_rows;  // first bytes up to 0xF4
  std::u16string other_rows;         // first bytes 0xF5-0xFC
};

DoubleByteCharacters AllDoubleByteCharacters() {
  std::u16string all;
  for (std::uint32_t u = 0x80; u < 0x10000; ++u) {
    if (u < 0xD800 || u > 0xDFFF) all += static_cast<char16_t>(u);
  }
  // Every character gives one or two bytes, and a first byte tells which.
  const std::string legacy = codepage::ToLegacyBytes(all);
  DoubleByteCharacters out;
  std::size_t i = 0;
  for (const char16_t c : all) {
    const auto lead = static_cast<std::uint8_t>(legacy[i]);
    const bool pair = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
    if (pair) (lead <= 0xF4 ? out.jis_and_user_rows : out.other_rows) += c;
    i += pair ? 2 : 1;
  }
  EXPECT_EQ(i, legacy.size());
  return out;
}

TEST_P(Exhaustive, EucMatchesWindowsEucJpForEveryTwoByteRow) {
  const DoubleByteCharacters characters = AllDoubleByteCharacters();
  ASSERT_GT(characters.jis_and_user_rows.size(), 7000u);
  EXPECT_EQ(Decoded(UrlEncodeEUC(characters.jis_and_user_rows)),
            platform::EncodeText(characters.jis_and_user_rows, "EUC-JP-MS"));
}

TEST_P(Exhaustive, EucRowsWithoutTwoByteFormStartWithFF) {
  const DoubleByteCharacters characters = AllDoubleByteCharacters();
  ASSERT_GT(characters.other_rows.size(), 1000u);
  const std::string decoded = Decoded(UrlEncodeEUC(characters.other_rows));
  ASSERT_EQ(decoded.size(), 2 * characters.other_rows.size());
  for (std::size_t i = 0; i < decoded.size(); i += 2) {
    ASSERT_EQ(static_cast<std::uint8_t>(decoded[i]), 0xFF) << i;
    const auto second = static_cast<std::uint8_t>(decoded[i + 1]);
    ASSERT_TRUE(second >= 0xA1 && second <= 0xFE) << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Overrun guards: each kernel runs on a buffer of exactly its documented worst case, followed
// by guard units that must stay untouched.

constexpr char16_t kGuard = 0xFFFF;
constexpr std::size_t kGuardUnits = 16;

template <class Kernel>
::testing::AssertionResult StaysInBuffer(std::size_t worst_case, Kernel kernel,
                                         std::u16string_view expected) {
  std::vector<char16_t> buffer(worst_case + kGuardUnits, kGuard);
  const char16_t* const end = kernel(buffer.data());
  const auto written = static_cast<std::size_t>(end - buffer.data());
  if (written > worst_case) return ::testing::AssertionFailure() << "wrote " << written;
  for (std::size_t i = worst_case; i < buffer.size(); ++i) {
    if (buffer[i] != kGuard) return ::testing::AssertionFailure() << "guard " << i << " hit";
  }
  if (std::u16string_view(buffer.data(), written) != expected) {
    return ::testing::AssertionFailure() << "result differs from the public operation's";
  }
  return ::testing::AssertionSuccess();
}

std::vector<std::u16string> GuardTexts() {
  std::vector<std::u16string> texts = RandomTexts(6, Repertoire::kAnything);
  // Texts that reach each worst case exactly, and lead bytes that pair across characters.
  texts.push_back(std::u16string(40, u'\u0800'));
  texts.push_back(std::u16string(40, u'\xFF71'));
  texts.push_back(std::u16string(40, u'\xDC81'));
  texts.push_back(u"\xDC81\u3053\xDC81\u3053\xDC81");  // 81, 82 B1, 81, ...
  texts.push_back(u"\xD83D\xDE00\xD83D");
  texts.push_back(u"\x7F\x01/");
  // Long enough for the vector kernels' blocks, each ending in a worst case.
  for (const char16_t c : {u'\u0800', u'\xFF71', u' ', u'\u3042', u'a'}) {
    for (std::size_t n = 30; n < 70; ++n) texts.push_back(std::u16string(n, c));
  }
  return texts;
}

TEST_P(OverrunGuard, EncodersStayInWorstCaseBuffer) {
  const modUrlEncode::internal::Kernels& k = kernels();
  for (const std::u16string& text : GuardTexts()) {
    const std::size_t n = text.size();
    const std::string legacy = codepage::ToLegacyBytes(text);
    ASSERT_TRUE(StaysInBuffer(
        9 * n, [&](char16_t* out) { return k.encode_utf8(text, out); }, UrlEncodeUTF8(text)));
    ASSERT_TRUE(StaysInBuffer(
        3 * legacy.size(), [&](char16_t* out) { return k.encode_sjis(legacy, out); },
        UrlEncodeSJIS(text)));
    ASSERT_TRUE(StaysInBuffer(
        6 * n, [&](char16_t* out) { return k.encode_euc(legacy, out); }, UrlEncodeEUC(text)));
    ASSERT_TRUE(StaysInBuffer(
        6 * n, [&](char16_t* out) { return k.encode_unicode(text, out); }, UrlEncodeUnicode(text)));
  }
}

TEST_P(OverrunGuard, WorstCaseTextsFillTheirBufferExactly) {
  EXPECT_EQ(UrlEncodeUTF8(std::u16string(7, u'\u3042')).size(), 9u * 7);
  EXPECT_EQ(UrlEncodeSJIS(std::u16string(7, u'\u3042')).size(), 3u * 14);
  EXPECT_EQ(UrlEncodeEUC(std::u16string(7, u'\xFF71')).size(), 6u * 7);
  EXPECT_EQ(UrlEncodeUnicode(std::u16string(7, u' ')).size(), 6u * 7);
}

TEST_P(OverrunGuard, DecoderStaysInOneBytePerUnit) {
  std::vector<std::u16string> texts = RandomTexts(7, Repertoire::kAnything);
  for (const std::u16string& text : RandomTexts(8, Repertoire::kAnything)) {
    texts.push_back(UrlEncodeUTF8(text));
  }
  texts.push_back(u"%");
  texts.push_back(u"%4");
  texts.push_back(u"%41%");
  texts.push_back(u"+++");
  for (const std::u16string& text : texts) {
    std::vector<std::uint8_t> buffer(text.size() + kGuardUnits, 0xA5);
    const std::size_t count = kernels().decode(text, buffer.data());
    ASSERT_LE(count, text.size());
    ASSERT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(text.size()), buffer.end(),
                            [](std::uint8_t b) { return b == 0xA5; }));
    std::vector<std::uint8_t> bytes;
    UrlDecode(text, bytes);
    ASSERT_EQ(bytes, std::vector<std::uint8_t>(
                         buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count)));
  }
}

}  // namespace
