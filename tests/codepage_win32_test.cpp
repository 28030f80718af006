// What Windows' code page 932 says, and the charsets around it.
//
// Windows maps the single bytes 0x80, 0xA0 and 0xFD to 0xFF to U+0080, U+F8F0 and U+F8F1 to
// U+F8F3 (its best-fit table for 932). The three private-use characters are refused as invalid
// by MultiByteToWideChar with MB_ERR_INVALID_CHARS, which the tables are filled with, so those
// four bytes stay surrogate escapes; WideCharToMultiByte still writes U+F8F0 to U+F8F3 as them.
// Without best-fit substitutions, U+00A5 and U+203E have no code (glibc writes 0x5C and 0x7E).

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "codepage/cp932.h"
#include "platform/charset.h"
#include "tests/support/case_name.h"
#include "tests/support/charset_cases.h"
#include "tests/support/hex.h"

namespace {

using codepage::FromLegacyBytes;
using codepage::LegacyCode;
using codepage::ToLegacyBytes;
using platform::DecodeText;
using platform::EncodeText;
using platform::InvalidBytes;
using test_support::DecodeCase;
using test_support::DecodeTextTest;
using test_support::Hex;
using test_support::kEscape;
using test_support::kReplace;

// What MultiByteToWideChar makes of bytes in code page 932 when they are all valid.
std::u16string SystemDecodes(std::string_view bytes) {
  wchar_t units[8];
  const int n = ::MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(),
                                      static_cast<int>(bytes.size()), units, 8);
  return std::u16string(reinterpret_cast<const char16_t*>(units), n > 0 ? n : 0);
}

// What WideCharToMultiByte makes of text in code page 932, without best-fit substitutions.
std::string SystemEncodes(std::u16string_view text) {
  char bytes[8];
  const int n = ::WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS,
                                      reinterpret_cast<const wchar_t*>(text.data()),
                                      static_cast<int>(text.size()), bytes, 8, "?", nullptr);
  return std::string(bytes, n > 0 ? n : 0);
}

TEST(WindowsLegacyBytesTest, SingleBytesAsWindowsMapsThem) {
  EXPECT_EQ(Hex(FromLegacyBytes("\x80")), Hex(u"\u0080"));
  EXPECT_EQ(Hex(FromLegacyBytes("\xA0\xFD\xFE\xFF")), Hex(u"\xDCA0\xDCFD\xDCFE\xDCFF"));
  EXPECT_EQ(Hex(ToLegacyBytes(u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3")), Hex("\x80\xA0\xFD\xFE\xFF"));
}

TEST(WindowsLegacyBytesTest, NoBestFitSubstitutions) {
  EXPECT_EQ(ToLegacyBytes(u"a\u00A5b\u203Ec"), "a?b?c");
  EXPECT_EQ(LegacyCode(u"\u00A5"), 0x3F);
}

// The tables give what the system gives, code by code.
TEST(WindowsLegacyBytesTest, EveryDoubleByteCodeDecodesAsTheSystemSays) {
  std::size_t valid = 0;
  for (unsigned code = 0x8100; code < 0x10000; ++code) {
    const std::string bytes{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    const std::u16string expected = SystemDecodes(bytes);
    if (expected.size() != 1) continue;
    ++valid;
    ASSERT_EQ(Hex(FromLegacyBytes(bytes)), Hex(expected)) << Hex(bytes);
  }
  EXPECT_GT(valid, 7000u);
}

TEST(WindowsLegacyBytesTest, EveryCodeUnitEncodesAsTheSystemSays) {
  for (unsigned u = 0; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const std::u16string text(1, static_cast<char16_t>(u));
    ASSERT_EQ(Hex(ToLegacyBytes(text)), Hex(SystemEncodes(text))) << Hex(text);
  }
}

// What the Windows code page functions give of their own.
INSTANTIATE_TEST_SUITE_P(
    Windows, DecodeTextTest,
    testing::Values(
        DecodeCase{"Cp932InvalidBytesEscaped", "\x80\xA0\xFD\xFE\xFF", "CP932", kEscape,
                   u"\u0080\xDCA0\xDCFD\xDCFE\xDCFF"},
        // EUC-JP-MS is decoded through code page 932: the JIS X 0212 characters that code page
        // 932 lacks are invalid bytes here.
        DecodeCase{"EucJpMsWithoutJisX0212", "\xA4\xA2\x8F\xAA\xA7", "EUC-JP-MS", kEscape,
                   u"\u3042\xDC8F\xDCAA\xDCA7"},
        DecodeCase{"EucJpMsNecRow13AndIbmExtension", "\xAD\xA1\x8F\xF3\xF3", "EUC-JP-MS", kEscape,
                   u"\u2460\u2170"},
        DecodeCase{"Latin1", "a\xE9\x80", "ISO-8859-1", kEscape, u"a\u00E9\u0080"},
        DecodeCase{"Windows1252", "\x80\x93", "windows-1252", kEscape, u"\u20AC\u201C"},
        DecodeCase{"AsciiHighBytesInvalid", "a\x80", "US-ASCII", kReplace, u"a\uFFFD"},
        DecodeCase{"Utf16LeOddByte", std::string("a\0b", 3), "UTF-16LE", kReplace, u"a\uFFFD"},
        DecodeCase{"Utf16BeLoneSurrogate", std::string("\xD8\x00\0a", 4), "UTF-16BE", kReplace,
                   u"\uFFFDa"},
        DecodeCase{"Utf16LoneSurrogateEscaped", std::string("\xFF\xFE\x00\xDC", 4), "UTF-16",
                   kEscape, u"\xDC00\xDCDC"},
        DecodeCase{"Utf16ByteOrderMark", std::string("\xFE\xFF\0a\xD8\x3D\xDE\x00", 8), "UTF-16",
                   kEscape, u"a\U0001F600"},
        DecodeCase{"Utf8InvalidInALongValidText", std::string(5000, 'a') + "\xFF\xE3\x81\x82",
                   "UTF-8", kEscape, std::u16string(5000, u'a') + u"\xDCFF\u3042"}),
    test_support::CaseName());

TEST(WindowsEncodeTextTest, CharsetsOfTheSystem) {
  EXPECT_EQ(Hex(EncodeText(u"\u3042\u0100", "EUC-JP-MS")), Hex("\xA4\xA2?"));
  EXPECT_EQ(Hex(EncodeText(u"a\u00E9\u0100", "ISO-8859-1")), Hex("a\xE9?"));
  EXPECT_EQ(Hex(EncodeText(u"\u20AC\U0001F600", "windows-1252")), Hex("\x80?"));
  EXPECT_EQ(Hex(EncodeText(u"a\xDCFF", "UTF-16LE")), Hex(std::string("a\0\xFF", 3)));
  EXPECT_EQ(Hex(EncodeText(u"a", "UTF-16")), Hex(std::string("\xFF\xFE"
                                                             "a\0",
                                                             4)));
  EXPECT_EQ(Hex(EncodeText(u"\U0001F600\xD800", "UTF-8")), Hex("\xF0\x9F\x98\x80?"));
}

TEST(WindowsCharsetTest, KnowsTheNamesThatServersSend) {
  for (const std::string_view name : {"Shift_JIS", "utf-8", "EUC-JP-MS", "iso-8859-1",
                                      "Windows-1252", "UTF-16LE", "us-ascii", "cp932"}) {
    EXPECT_TRUE(platform::IsKnownCharset(name)) << name;
  }
  EXPECT_FALSE(platform::IsKnownCharset("ISO-2022-JP"));
}

}  // namespace
