// What glibc's iconv alone says: its answers for 0x80, 0xA0 and 0xFD to 0xFF (no characters),
// U+00A5 (0x5C), the JIS X 0212 rows of EUC-JP-MS, ISO-2022-JP, and code page 932 against iconv
// itself for every double-byte code.

#include <iconv.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/cp932.h"
#include "codepage/eucjp_ms.h"
#include "platform/charset.h"
#include "platform/text/charset_table.h"
#include "platform/text/converters.h"
#include "tests/support/case_name.h"
#include "tests/support/charset_cases.h"
#include "tests/support/hex.h"
#include "tests/support/prng.h"

namespace {

using codepage::FromLegacyBytes;
using codepage::LegacyCode;
using platform::DecodeText;
using platform::EncodeText;
using platform::InvalidBytes;
using test_support::DecodeCase;
using test_support::DecodeTextTest;
using test_support::EncodeCase;
using test_support::EncodeTextTest;
using test_support::Hex;
using test_support::kEscape;
using test_support::kReplace;

// Another name of code page 932, whose conversions take iconv's general path.
constexpr std::string_view kCp932Alias = "WINDOWS-31J";

// What iconv itself makes of bytes in code page 932: the text when it decodes all of them.
std::optional<std::u16string> IconvDecodesCp932(std::string_view bytes) {
  const iconv_t cd = iconv_open("UTF-16LE", "CP932");
  if (cd == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1))) {
    throw std::runtime_error("iconv cannot open CP932");
  }
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char out[16];
  char* o = out;
  std::size_t o_left = sizeof out;
  const bool done = iconv(cd, &in, &in_left, &o, &o_left) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (!done) return std::nullopt;
  std::u16string text;
  for (const char* p = out; p + 1 < o; p += 2) {
    text += static_cast<char16_t>(static_cast<unsigned char>(p[0]) |
                                  static_cast<unsigned char>(p[1]) << 8);
  }
  return text;
}

// What glibc's iconv gives of its own.
INSTANTIATE_TEST_SUITE_P(
    Linux, EncodeTextTest,
    testing::Values(
        EncodeCase{"YenSignAsIconvWritesIt", u"\u00A5", "CP932", "\x5C"},
        EncodeCase{"EucJpMs", u"\u3042\uFF71\u0100", "EUC-JP-MS", "\xA4\xA2\x8E\xB1\x8F\xAA\xA7"},
        EncodeCase{"ShiftStateEndsBeforeQuestionMark", u"\u3042\U0001F600", "ISO-2022-JP",
                   "\x1B$B$\"\x1B(B?"},
        EncodeCase{"ShiftStateEndsAtTheEnd", u"a\u3042", "ISO-2022-JP", "a\x1B$B$\"\x1B(B"}),
    test_support::CaseName());

INSTANTIATE_TEST_SUITE_P(
    Linux, DecodeTextTest,
    testing::Values(DecodeCase{"InvalidBytesEscaped", "\x80\xA0\xFD\xFE\xFF", "CP932", kEscape,
                               u"\xDC80\xDCA0\xDCFD\xDCFE\xDCFF"},
                    DecodeCase{"InvalidBytesReplaced",
                               "\x80"
                               "a\xFF",
                               "CP932", kReplace,
                               u"\uFFFD"
                               "a\uFFFD"},
                    DecodeCase{"IconvPathInvalidAmongOthers", "\x82\xA0\x80\x85\x40\x82\xA2",
                               kCp932Alias, kEscape, u"\u3042\xDC80\xDC85@\u3044"},
                    DecodeCase{"EucJpMs", "\xA4\xA2\x8E\xB1\x8F\xAA\xA7", "EUC-JP-MS", kEscape,
                               u"\u3042\uFF71\u0100"},
                    DecodeCase{"ShiftSequences", "a\x1B$B$\"\x1B(Bb", "ISO-2022-JP", kEscape,
                               u"a\u3042b"}),
    test_support::CaseName());

// What one iconv conversion of the whole of bytes gives, an invalid sequence taking its first byte
// as one U+FFFD or its escape, and the conversion going on at the next byte.
std::u16string IconvDecodesWhole(std::string_view bytes, const char* charset,
                                 InvalidBytes invalid) {
  const iconv_t cd = iconv_open("UTF-16LE", charset);
  if (cd == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1))) {
    throw std::runtime_error(std::string("iconv cannot open ") + charset);
  }
  std::vector<char> out(bytes.size() * 2 + 16);  // no byte charset gives more units than bytes
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  std::u16string text;
  const auto take = [&](const char* end) {
    for (const char* p = out.data(); p + 1 < end; p += 2) {
      text += static_cast<char16_t>(static_cast<unsigned char>(p[0]) |
                                    static_cast<unsigned char>(p[1]) << 8);
    }
  };
  while (in_left != 0) {
    char* o = out.data();
    std::size_t o_left = out.size();
    const bool done = iconv(cd, &in, &in_left, &o, &o_left) != static_cast<std::size_t>(-1);
    take(o);
    if (done) break;
    text += invalid == kReplace ? u'\uFFFD'
                                : static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(*in));
    ++in;
    --in_left;
  }
  iconv_close(cd);
  return text;
}

// A text of ASCII runs of every length against multibyte sequences, valid, cut and invalid ones,
// for a charset whose sequences use the bytes 0x80 to 0xFF only.
std::string MixedBytes(test_support::Prng& prng, bool utf8) {
  std::string bytes;
  const std::size_t pieces = 1 + prng.Below(12);
  for (std::size_t k = 0; k < pieces; ++k) {
    switch (prng.Below(4)) {
      case 0:  // an ASCII run, across one or more 16-byte blocks
        for (std::size_t n = prng.Below(40); n != 0; --n) {
          bytes += static_cast<char>(prng.Below(0x80));
        }
        break;
      case 1:  // high bytes at random: mostly invalid or cut sequences
        for (std::size_t n = 1 + prng.Below(4); n != 0; --n) {
          bytes += static_cast<char>(0x80 + prng.Below(0x80));
        }
        break;
      default:  // valid characters
        for (std::size_t n = 1 + prng.Below(8); n != 0; --n) {
          if (utf8) {
            char32_t c = 0x80 + prng.Below(0x110000 - 0x80);
            if (c >= 0xD800 && c <= 0xDFFF) c = 0x3042;
            if (c < 0x800) {
              bytes += static_cast<char>(0xC0 | c >> 6);
            } else if (c < 0x10000) {
              bytes += static_cast<char>(0xE0 | c >> 12);
              bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            } else {
              bytes += static_cast<char>(0xF0 | c >> 18);
              bytes += static_cast<char>(0x80 | (c >> 12 & 0x3F));
              bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            }
            bytes += static_cast<char>(0x80 | (c & 0x3F));
          } else {
            // JIS X 0208 (kanji, kana), half-width katakana, JIS X 0212
            const unsigned kind = prng.Below(3);
            if (kind == 1) bytes += '\x8E';
            if (kind == 2) bytes += '\x8F';
            bytes +=
                static_cast<char>(kind == 1 ? 0xA1 + prng.Below(0x3F) : 0xB0 + prng.Below(0x20));
            if (kind != 1) bytes += static_cast<char>(0xA1 + prng.Below(0x5E));
          }
        }
        break;
    }
  }
  return bytes;
}

// The charsets whose ASCII runs pass iconv by, and UTF-8, which the program decodes itself, give
// what iconv gives for the whole text: ASCII runs of every length and place next to valid,
// invalid and cut sequences.
TEST(GlibcDecodeTextTest, AsciiRunsAroundIconvGiveWhatIconvGivesForTheWhole) {
  using platform::charsets::Conversion;
  const struct {
    const char* charset;
    bool utf8;
    Conversion conversion;
  } charsets[] = {{"UTF-8", true, Conversion::kUtf8},
                  {"EUC-JP", false, Conversion::kSystemAsciiRuns},
                  {"EUC-JP-MS", false, Conversion::kSystemAsciiRuns}};
  test_support::Prng prng(14);
  for (const auto& c : charsets) {
    ASSERT_EQ(platform::charsets::PosixConversionOf(c.charset), c.conversion);
    for (int round = 0; round < 3000; ++round) {
      const std::string bytes = MixedBytes(prng, c.utf8);
      for (const InvalidBytes invalid : {kEscape, kReplace}) {
        ASSERT_EQ(Hex(DecodeText(bytes, c.charset, invalid)),
                  Hex(IconvDecodesWhole(bytes, c.charset, invalid)))
            << c.charset << " " << Hex(bytes);
      }
    }
  }
}

TEST(GlibcLegacyBytesTest, EveryDoubleByteCodeDecodesAsIconvSays) {
  for (unsigned code = 0x8100; code < 0x10000; ++code) {
    const std::string bytes{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    const std::optional<std::u16string> expected = IconvDecodesCp932(bytes);
    if (!expected || expected->size() != 1) continue;
    ASSERT_EQ(Hex(FromLegacyBytes(bytes)), Hex(*expected)) << Hex(bytes);
  }
}

TEST(GlibcLegacyCodeTest, YenSignIsTheBackslashByte) { EXPECT_EQ(LegacyCode(u"\u00A5"), 0x5C); }

// The program's own converters give what iconv gives for the charsets of one byte order. Each
// is named as the table does not name it, so that DecodeText and EncodeText take iconv for it:
// US-ASCII as "IBM367" and UTF-8 as "ISO-IR-193", glibc's names for them.
TEST(GlibcPortableConverterTest, OneByteOrderFormsAgreeWithIconv) {
  using platform::charsets::Conversion;
  const struct {
    std::string_view name;
    Conversion conversion;
  } charsets[] = {
      {"UTF-16LE", Conversion::kUtf16Le}, {"UTF-16BE", Conversion::kUtf16Be},
      {"UTF-32LE", Conversion::kUtf32Le}, {"UTF-32BE", Conversion::kUtf32Be},
      {"IBM367", Conversion::kAscii},     {"ISO-IR-193", Conversion::kUtf8},
  };
  for (const auto& charset : charsets) {
    ASSERT_EQ(platform::charsets::PosixConversionOf(charset.name), Conversion::kSystem)
        << charset.name;
  }
  const std::u16string texts[] = {
      u"",
      u"a\u00E9\u3042",
      u"\U0001F600\U0010FFFF",
      u"\xD800"
      u"a",
      u"a\xDE00",
      u"\xDC80\xDCFF",
      u"\xD83D\xDC81",
      u"\uFEFF\uFFFE\uFFFF",
  };
  const std::string bytes[] = {
      "",
      "a",
      std::string("a\0b", 3),
      std::string("\x3D\xD8\x00\xDE", 4),
      std::string("\x00\xDC\x3D\xD8", 4),
      std::string("\xD8\x3D\x00", 3),
      std::string("\x00\x00\x11\x00\x00\xD8\x00\x00\xFF\xFF\x10\x00", 12),
      std::string("\x00\xF6\x01", 3),
      "ab\x80\xFF",
      // UTF-8: overlong forms, a surrogate, above U+10FFFF, cut, and whole sequences
      "\xC0\xAF\xE0\x80\xAF\xF0\x80\x80\xAF",
      "\xED\xA0\x80\xED\x9F\xBF",
      "\xF4\x90\x80\x80\xF4\x8F\xBF\xBF",
      "a\xE3\x81",
      // a run of kana broken by an overlong form and a surrogate, then cut
      "\xE3\x81\x82\xE3\x81\x84\xE0\x80\x80\xE3\x81\x86\xED\xA0\x80\xE3\x81\x88\xE3\x81",
      "\xC2\x80\xDF\xBF\xE3\x81\x82\xF0\x9F\x98\x80\xE3\x81"
      "a",
  };
  for (const auto& charset : charsets) {
    for (const std::u16string& text : texts) {
      EXPECT_EQ(Hex(platform::EncodeAs(charset.conversion, text)),
                Hex(EncodeText(text, charset.name)))
          << charset.name << " " << Hex(text);
    }
    for (const std::string& b : bytes) {
      for (const InvalidBytes invalid : {kEscape, kReplace}) {
        EXPECT_EQ(Hex(platform::DecodeAs(charset.conversion, b, invalid)),
                  Hex(DecodeText(b, charset.name, invalid)))
            << charset.name << " " << Hex(b);
      }
    }
  }
}

// The EUC-JP-MS that Windows uses agrees with iconv's on every character of code page 932, and
// differs only in the JIS X 0212 characters that code page 932 lacks: iconv has them.
TEST(GlibcPortableConverterTest, EucJpMsAgreesWithIconvOnCodePage932) {
  std::size_t characters = 0;
  for (unsigned code = 0; code < 0x10000; ++code) {
    const std::string cp932 =
        code < 0x100 ? std::string(1, static_cast<char>(code))
                     : std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    if (code >= 0x100 && code < 0x8100) continue;
    const std::u16string text = FromLegacyBytes(cp932);
    if (text.size() != 1 || (text[0] >= 0xD800 && text[0] <= 0xDFFF)) continue;
    ++characters;
    const std::string euc = codepage::EncodeEucJpMs(text);
    ASSERT_EQ(Hex(euc), Hex(EncodeText(text, "EUC-JP-MS"))) << Hex(cp932);
    ASSERT_EQ(Hex(codepage::DecodeEucJpMs(euc, kEscape)),
              Hex(DecodeText(euc, "EUC-JP-MS", kEscape)))
        << Hex(cp932);
  }
  EXPECT_GT(characters, 7000u);
  const std::string jis_x0212 = "\x8F\xAA\xA7";  // U+0100
  EXPECT_EQ(Hex(DecodeText(jis_x0212, "EUC-JP-MS", kEscape)), Hex(u"\u0100"));
  EXPECT_EQ(Hex(codepage::DecodeEucJpMs(jis_x0212, kEscape)), Hex(u"\xDC8F\xDCAA\xDCA7"));
}

}  // namespace
