// The portable text code on every system: the converters that the program runs itself, the table
// of charset names, the lead byte carried between chunks and the charset of a response.

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/ascii.h"
#include "codepage/eucjp_ms.h"
#include "codepage/lead_byte_carrier.h"
#include "platform/charset.h"
#include "platform/text/charset_table.h"
#include "platform/text/content_type.h"
#include "platform/text/converters.h"
#include "platform/text/find.h"
#include "tests/support/case_name.h"
#include "tests/support/hex.h"
#include "tests/support/prng.h"
#include "tests/support/system.h"

namespace {

using test_support::PrintTo;

using namespace std::string_literals;
using platform::DecodeAs;
using platform::EncodeAs;
using platform::InvalidBytes;
using platform::charsets::Conversion;
using test_support::Hex;

// kEscape keeps an invalid byte as the lone low surrogate 0xDC00 + byte, so 0xFF becomes 0xDCFF
// and an encoder can give the byte back. kReplace puts U+FFFD in its place and loses the byte.
constexpr InvalidBytes kEscape = InvalidBytes::kEscape;
constexpr InvalidBytes kReplace = InvalidBytes::kReplace;

// ---------------------------------------------------------------------------------------------
// Converters

struct DecodeCase {
  // Also the last part of the test's name, so it must be unique in its table and made of letters,
  // digits and underscores.
  const char* name;
  std::string bytes;
  Conversion conversion;
  InvalidBytes invalid;
  std::u16string text;
};

class PortableDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(PortableDecodeTest, GivesTheText) {
  const DecodeCase& c = GetParam();
  // Both sides go through Hex because the texts hold lone surrogates, zeros and control bytes,
  // which a failure message could not show legibly.
  EXPECT_EQ(Hex(DecodeAs(c.conversion, c.bytes, c.invalid)), Hex(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortableDecodeTest,
    testing::Values(
        DecodeCase{"Utf16LePair", "a\0\x3D\xD8\x00\xDE"s, Conversion::kUtf16Le, kEscape,
                   u"a\U0001F600"},
        DecodeCase{"Utf16LeOddByte", "a\0b"s, Conversion::kUtf16Le, kReplace, u"a\uFFFD"},
        DecodeCase{"Utf16LeOddByteEscaped", "a\0b"s, Conversion::kUtf16Le, kEscape, u"a\xDC62"},
        DecodeCase{"Utf16BeLoneSurrogate", "\xD8\x00\0a"s, Conversion::kUtf16Be, kReplace,
                   u"\uFFFDa"},
        DecodeCase{"Utf16BeHighSurrogateCutByTheEnd", "\0a\xD8\x3D\xDE"s, Conversion::kUtf16Be,
                   kEscape, u"a\xDCD8\xDC3D\xDCDE"},
        DecodeCase{"Utf16LoneSurrogateEscaped", "\xFF\xFE\x00\xDC"s, Conversion::kUtf16, kEscape,
                   u"\xDC00\xDCDC"},
        DecodeCase{"Utf16ByteOrderMark", "\xFE\xFF\0a\xD8\x3D\xDE\x00"s, Conversion::kUtf16,
                   kEscape, u"a\U0001F600"},
        DecodeCase{"Utf16WithoutMarkIsLittleEndian", "a\0"s, Conversion::kUtf16, kEscape, u"a"},
        DecodeCase{"Utf16SecondMarkIsACharacter", "\xFF\xFE\xFF\xFE"s, Conversion::kUtf16, kEscape,
                   u"\uFEFF"},
        DecodeCase{"Utf32LeAstral", "\x00\xF6\x01\x00"s, Conversion::kUtf32Le, kEscape,
                   u"\U0001F600"},
        DecodeCase{"Utf32BeAboveUnicode", "\0\x11\0\0\0\0\0a"s, Conversion::kUtf32Be, kReplace,
                   u"\uFFFDa"},
        DecodeCase{"Utf32LeSurrogateEscaped", "\x00\xD8\0\0"s, Conversion::kUtf32Le, kEscape,
                   u"\xDC00\xDCD8\xDC00\xDC00"},
        DecodeCase{"Utf32CutLastUnitIsOneInvalidUnit", "a\0\0\0b\0"s, Conversion::kUtf32Le,
                   kReplace, u"a\uFFFD"},
        DecodeCase{"Utf32BigEndianMark", "\0\0\xFE\xFF\0\0\0a"s, Conversion::kUtf32, kEscape, u"a"},
        DecodeCase{"Utf32WithoutMarkIsLittleEndian", "a\0\0\0"s, Conversion::kUtf32, kEscape, u"a"},
        DecodeCase{"AsciiHighBytesInvalid", "a\x80", Conversion::kAscii, kReplace, u"a\uFFFD"},
        DecodeCase{"AsciiHighBytesEscaped", "a\x80\xFF", Conversion::kAscii, kEscape,
                   u"a\xDC80\xDCFF"},
        DecodeCase{"Cp932InvalidBytesReplaced", "\x82\xA0\xFF", Conversion::kCp932, kReplace,
                   u"\u3042\uFFFD"},
        // EUC-JP-MS holds the characters of code page 932 alone: the JIS X 0212 characters
        // that code page 932 lacks are invalid bytes.
        DecodeCase{"EucJpMsWithoutJisX0212", "\xA4\xA2\x8F\xAA\xA7", Conversion::kEucJpMs, kEscape,
                   u"\u3042\xDC8F\xDCAA\xDCA7"},
        DecodeCase{"EucJpMsNecRow13AndIbmExtension", "\xAD\xA1\x8F\xF3\xF3", Conversion::kEucJpMs,
                   kEscape, u"\u2460\u2170"},
        DecodeCase{"EucJpMsHalfWidthKatakana", "\x8E\xB1z", Conversion::kEucJpMs, kEscape,
                   u"\uFF71z"},
        DecodeCase{"EucJpMsCutCodeReplaced", "a\xA4", Conversion::kEucJpMs, kReplace, u"a\uFFFD"}),
    test_support::CaseName());

struct EncodeCase {
  const char* name;
  Conversion conversion;
  std::u16string text;
  std::string bytes;
};

class PortableEncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(PortableEncodeTest, GivesTheBytes) {
  const EncodeCase& c = GetParam();
  EXPECT_EQ(Hex(EncodeAs(c.conversion, c.text)), Hex(c.bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortableEncodeTest,
    testing::Values(
        EncodeCase{"Utf16LeEscapeIsItsByte", Conversion::kUtf16Le, u"a\xDCFF", "a\0\xFF"s},
        EncodeCase{"Utf16BePairAndLoneSurrogate", Conversion::kUtf16Be, u"\U0001F600\xD800",
                   "\xD8\x3D\xDE\x00\0?"s},
        EncodeCase{"Utf16MarkThenLittleEndian", Conversion::kUtf16, u"a",
                   "\xFF\xFE"
                   "a\0"s},
        EncodeCase{"Utf16MarkAlsoForNoText", Conversion::kUtf16, u"", "\xFF\xFE"s},
        EncodeCase{"Utf32BePairIsOneUnit", Conversion::kUtf32Be, u"\U0001F600", "\0\x01\xF6\x00"s},
        EncodeCase{"Utf32LeLoneSurrogateAndEscape", Conversion::kUtf32Le, u"\xDE00\xDC80",
                   "?\0\0\0\x80"s},
        EncodeCase{"Utf32MarkThenLittleEndian", Conversion::kUtf32, u"a", "\xFF\xFE\0\0a\0\0\0"s},
        EncodeCase{"AsciiPairIsOneQuestionMark", Conversion::kAscii, u"a\U0001F600\u00E9\xDC80",
                   "a??\x80"},
        EncodeCase{"EucJpMsThroughCodePage932", Conversion::kEucJpMs, u"\u3042\uFF71\u2460\u0100",
                   "\xA4\xA2\x8E\xB1\xAD\xA1?"},
        EncodeCase{"EucJpMsEscapesAsTheyAre", Conversion::kEucJpMs, u"\xDC82\u3042\xDCA0",
                   "\x82\xA4\xA2\xA0"}),
    test_support::CaseName());

// Text of every kind of character round-trips through the charsets that hold every character.
TEST(PortableConverterTest, UnicodeFormsRoundTrip) {
  const std::u16string text = u"a\u00E9\u3042\uFFFD\uFEFF\U0001F600\U0010FFFF\u0000z";
  // kUtf16 and kUtf32 add a mark when they encode and drop it when they decode. The U+FEFF inside
  // the text must outlive that, as it is not at the start.
  for (const Conversion conversion :
       {Conversion::kUtf16Le, Conversion::kUtf16Be, Conversion::kUtf16, Conversion::kUtf32Le,
        Conversion::kUtf32Be, Conversion::kUtf32}) {
    // Valid text holds nothing to escape or replace, so the choice must make no difference.
    for (const InvalidBytes invalid : {kEscape, kReplace}) {
      EXPECT_EQ(Hex(DecodeAs(conversion, EncodeAs(conversion, text), invalid)), Hex(text))
          << static_cast<int>(conversion);
    }
  }
}

// The portable functions throw for a conversion that they do not run themselves, even for plain
// ASCII, so a caller has to ask IsPortable first.
TEST(PortableConverterTest, SystemConversionsAreRefused) {
  for (const Conversion conversion :
       {Conversion::kNone, Conversion::kSystem, Conversion::kSystemAsciiRuns}) {
    EXPECT_FALSE(platform::IsPortable(conversion));
    EXPECT_THROW(EncodeAs(conversion, u"a"), std::logic_error);
    EXPECT_THROW(DecodeAs(conversion, "a", kEscape), std::logic_error);
  }
}

// Every character of code page 932 that EUC-JP-MS holds decodes back from its EUC-JP-MS bytes.
TEST(PortableConverterTest, EucJpMsDecodesWhatItEncodes) {
  std::size_t characters = 0;
  for (unsigned code = 0x8100; code < 0x10000; ++code) {
    const std::string cp932{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    const std::u16string text = platform::DecodeCp932(cp932, kReplace);
    if (text.size() != 1 || text[0] == u'\uFFFD') continue;
    const std::string euc = codepage::EncodeEucJpMs(text);
    if (euc == "?") continue;
    ++characters;
    ASSERT_EQ(Hex(codepage::DecodeEucJpMs(euc, kEscape)), Hex(text)) << Hex(cp932);
  }
  EXPECT_GT(characters, 7000u);
}

// The runs that a system's encoder is given, and what the program writes for the surrogates
// between them ("<" and ">" around each run given).
std::string SystemRuns(std::u16string_view text, bool pairs) {
  std::string out;
  // The callback appends to the same string that ForEachSystemRun writes its own bytes to, so the
  // result shows the two in their order.
  platform::ForEachSystemRun(
      text, pairs,
      [&out](std::u16string_view run) { out += "<" + std::to_string(run.size()) + ">"; }, out);
  return out;
}

TEST(PortableConverterTest, SystemRunsLeaveTheSurrogatesToTheProgram) {
  // An empty text gives no run at all, not an empty one.
  EXPECT_EQ(SystemRuns(u"", false), "");
  EXPECT_EQ(SystemRuns(u"abc", false), "<3>");
  // With pairs false the surrogate pair is kept from the system's encoder and written as one "?";
  // with pairs true it stays in the run, which is then 1 + 2 + 1 = 4 units long.
  EXPECT_EQ(SystemRuns(u"a\U0001F600b", false), "<1>?<1>");
  EXPECT_EQ(SystemRuns(u"a\U0001F600b", true), "<4>");
  // A pair is recognised before an escape: 0xDCFF after 0xD800 is the second half of a character
  // and stays in the run of two, whereas 0xDC80, with no high surrogate before it, becomes the
  // byte 80.
  EXPECT_EQ(SystemRuns(u"\xDC80\xD800\xDCFF", true), "\x80<2>");
  // 0xDC82 is an escape and gives its byte; 0xDE00 and the final 0xD83D are lone surrogates
  // outside the escapes and give "?". The literal is split so that the "a" is not read as a digit
  // of \xDE00.
  EXPECT_EQ(SystemRuns(u"\xDC82\xDE00"
                       u"a\xD83D",
                       true),
            "\x82?<1>?");
}

// The ASCII runs and the runs between them, as "[run]" and "(run)".
template <typename Char>
std::basic_string<Char> AsciiRuns(std::basic_string_view<Char> text) {
  std::basic_string<Char> out;
  const auto wrap = [&out](Char open, std::basic_string_view<Char> run, Char close) {
    out += open;
    out += run;
    out += close;
  };
  codepage::ForEachAsciiRun(
      text, [&](std::basic_string_view<Char> run) { wrap('[', run, ']'); },
      [&](std::basic_string_view<Char> run) { wrap('(', run, ')'); });
  return out;
}

TEST(PortableConverterTest, AsciiRunsInOrder) {
  using namespace std::string_view_literals;
  // The runs alternate and start with an ASCII one, which is empty when the text starts with
  // another character: hence the "[]" below. An empty text makes no call, and no empty run is
  // added at the end.
  EXPECT_EQ(AsciiRuns(""sv), "");
  EXPECT_EQ(AsciiRuns("abcdefghijk"sv), "[abcdefghijk]");
  EXPECT_EQ(AsciiRuns("\x82\xA0x\xFF"sv), "[](\x82\xA0)[x](\xFF)");
  EXPECT_EQ(AsciiRuns(u"\u3042\u3044abcdefghi\u00E9"sv), u"[](\u3042\u3044)[abcdefghi](\u00E9)");
}

// The ASCII runs found sixteen at a time against a unit-by-unit walk: a text of every length up
// to five blocks, its first non-ASCII unit at every place (or none), of every kind of non-ASCII
// value, the rest after it random; widened, narrowed or copied units checked against the text, and
// nothing written past the room the functions are given.
TEST(AsciiRunsTest, BlockAtATimeAgreesWithAWalkUnitByUnit) {
  constexpr std::size_t kMaxLength = 80;
  constexpr char16_t kGuard = 0x5A5A;
  const char16_t non_ascii_units[] = {0x80, 0xFF, 0x100, 0x7FF, 0x3042, 0x8000, 0xDC80, 0xFFFF};
  const unsigned char non_ascii_bytes[] = {0x80, 0x9F, 0xE3, 0xFF};
  test_support::Prng prng(16);
  const auto next = [&prng] { return prng.Below(0x10000); };
  for (std::size_t length = 0; length <= kMaxLength; ++length) {
    for (std::size_t first = 0; first <= length; ++first) {
      for (const char16_t unit : non_ascii_units) {
        std::u16string text(length, u'\0');
        for (std::size_t k = 0; k < length; ++k) text[k] = static_cast<char16_t>(next() % 0x80);
        if (first < length) text[first] = unit;
        for (std::size_t k = first + 1; k < length; ++k) {
          if (next() % 4 == 0) text[k] = non_ascii_units[next() % std::size(non_ascii_units)];
        }
        ASSERT_EQ(codepage::AsciiPrefix(text), first) << length << " " << Hex(text);
        std::string narrowed(length + 16, '\x5A');
        ASSERT_EQ(codepage::NarrowAsciiPrefix(text, narrowed.data()), first) << Hex(text);
        for (std::size_t k = 0; k < first; ++k) ASSERT_EQ(narrowed[k], static_cast<char>(text[k]));
        ASSERT_EQ(narrowed.substr(length), std::string(16, '\x5A')) << Hex(text);
      }
      for (const unsigned char byte : non_ascii_bytes) {
        std::string bytes(length, '\0');
        for (std::size_t k = 0; k < length; ++k) bytes[k] = static_cast<char>(next() % 0x80);
        if (first < length) bytes[first] = static_cast<char>(byte);
        for (std::size_t k = first + 1; k < length; ++k) {
          if (next() % 4 == 0) bytes[k] = static_cast<char>(0x80 + next() % 0x80);
        }
        ASSERT_EQ(codepage::AsciiPrefix(bytes), first) << length << " " << Hex(bytes);
        std::u16string widened(length + 16, kGuard);
        ASSERT_EQ(codepage::WidenAsciiPrefix(bytes, widened.data()), first) << Hex(bytes);
        for (std::size_t k = 0; k < first; ++k) {
          ASSERT_EQ(widened[k], static_cast<unsigned char>(bytes[k])) << Hex(bytes);
        }
        ASSERT_EQ(widened.substr(length), std::u16string(16, kGuard)) << Hex(bytes);
        std::string copied(length + 16, '\x5A');
        ASSERT_EQ(codepage::CopyAsciiPrefix(bytes, copied.data()), first) << Hex(bytes);
        ASSERT_EQ(copied.substr(0, first), bytes.substr(0, first));
        ASSERT_EQ(copied.substr(length), std::string(16, '\x5A')) << Hex(bytes);
        // The same place seen from the other side: the bytes before it not ASCII, it ASCII.
        std::string high(length, '\0');
        for (std::size_t k = 0; k < length; ++k) {
          high[k] = static_cast<char>(k < first ? 0x80 + next() % 0x80 : next() % 0x100);
        }
        if (first < length) high[first] = static_cast<char>(byte & 0x7F);
        ASSERT_EQ(codepage::NonAsciiPrefix(high), first) << length << " " << Hex(high);
      }
    }
  }
}

// The searches sixteen units at a time give what std::u16string_view::find gives: texts of every
// length up to five blocks with the unit sought at none, one or several places, from every start;
// keys that stand whole, cut off by the end of the text, or only in part.
TEST(FindTest, GivesWhatTheStringViewsFindGives) {
  test_support::Prng prng(3);
  // A single unit, a long key, a key that is the start of the long one, and a key outside ASCII.
  const std::u16string_view keys[] = {u"$", u"$twitter_icon$", u"$t", u"\u3042\u3044"};
  for (std::size_t length = 0; length <= 80; ++length) {
    for (int round = 0; round < 40; ++round) {
      std::u16string text(length, u'x');
      for (char16_t& c : text) {
        // Of 24 picks, one each gives "$", U+3042 and U+3044, and the other 21 give "t". As "t"
        // follows "$" in two of the keys, many places match a key's start and then fail.
        const std::uint32_t pick = prng.Below(24);
        c = pick == 0 ? u'$' : pick == 1 ? u'\u3042' : pick == 2 ? u'\u3044' : u't';
      }
      const std::u16string_view key = keys[prng.Below(std::size(keys))];
      // In about a third of the rounds the whole key is planted, since the long one would hardly
      // arise by chance. The length is tested first because the subtraction below is unsigned and
      // would wrap.
      if (length >= key.size() && prng.Below(3) == 0) {
        // The + 1 lets the key end on the last unit: a key of 14 in a text of 20 may start at 0 to
        // 6. The text keeps its length.
        text.replace(prng.Below(static_cast<std::uint32_t>(length - key.size() + 1)), key.size(),
                     key);
      }
      const std::u16string_view view = text;
      // Goes one past the end on purpose: a start at or beyond the end must find nothing, without
      // reading there.
      for (std::size_t from = 0; from <= length + 1; ++from) {
        ASSERT_EQ(platform::FindUnit(view, key.front(), from), view.find(key.front(), from))
            << Hex(text) << " from " << from;
        ASSERT_EQ(platform::FindText(view, key, from), view.find(key, from))
            << Hex(text) << " from " << from;
      }
      // An empty key is found at the very end, so the answer is length and not npos.
      ASSERT_EQ(platform::FindText(view, u"", length), view.find(u"", length));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The table of charset names

struct NameCase {
  const char* name;
  std::string_view charset;
  // Conversion::kNone means that the system does not have the charset.
  Conversion on_linux;
  Conversion on_windows;
  // Bytes in the charset's smallest unit: 1 for byte-based charsets, multi-byte ones included, 2
  // for UCS-2 and 4 for UTF-32.
  unsigned unit_bytes;
};

class CharsetTableTest : public testing::TestWithParam<NameCase> {};

TEST_P(CharsetTableTest, FindsTheRowIgnoringCaseHyphensAndUnderscores) {
  const NameCase& c = GetParam();
  const platform::charsets::Charset* row = platform::charsets::Find(c.charset);
  // ASSERT, not EXPECT: the lines below read through the pointer.
  ASSERT_NE(row, nullptr);
  // A row carries the columns of both systems, so both are checked wherever the test runs.
  EXPECT_EQ(row->on_linux, c.on_linux);
  EXPECT_EQ(row->on_windows, c.on_windows);
  EXPECT_EQ(row->unit_bytes, c.unit_bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Names, CharsetTableTest,
    testing::Values(
        NameCase{"Cp932Spelled", "cp-932", Conversion::kCp932, Conversion::kCp932, 1},
        NameCase{"ShiftJisOnTheSystemOnLinux", "SHIFTJIS", Conversion::kSystem, Conversion::kCp932,
                 1},
        NameCase{"EucJpMsAsciiRunsOnLinux", "eucjpms", Conversion::kSystemAsciiRuns,
                 Conversion::kEucJpMs, 1},
        NameCase{"Iso2022JpOnLinuxOnly", "iso-2022-jp", Conversion::kSystem, Conversion::kNone, 1},
        NameCase{"Ucs2OnLinuxOnly", "ucs2", Conversion::kSystem, Conversion::kNone, 2},
        NameCase{"Utf32Units", "utf_32_be", Conversion::kSystem, Conversion::kUtf32Be, 4},
        NameCase{"AsciiWithADot", "ANSI_X3.4-1968", Conversion::kAscii, Conversion::kAscii, 1},
        NameCase{"Utf8WithoutHyphen", "utf8", Conversion::kUtf8, Conversion::kUtf8, 1}),
    test_support::CaseName());

TEST(CharsetTableTest, UnlistedNamesAreNoRow) {
  // The whole name has to match: "UTF" and "KOI8" are only beginnings of charset names, "UTF-8X"
  // and "CP9320" run on past one. "-" is empty once its hyphen is ignored and must still find
  // nothing.
  for (const std::string_view name : {"", "-", "UTF", "UTF-8X", "KOI8", "CP9320"}) {
    EXPECT_EQ(platform::charsets::Find(name), nullptr) << name;
  }
}

// A response label is matched as a server writes it, any case, with its hyphens and underscores.
TEST(CharsetTableTest, ResponseNamesAreMatchedAsSpelled) {
  EXPECT_EQ(platform::charsets::ResponseName("SHIFT_JIS"), "CP932");
  EXPECT_EQ(platform::charsets::ResponseName("x-euc-jp"), "EUC-JP-MS");
  EXPECT_EQ(platform::charsets::ResponseName("euc-jp"), "EUC-JP-MS");
  EXPECT_EQ(platform::charsets::ResponseName("utf8"), "UTF-8");
  // Stricter than Find, which takes "SHIFTJIS" and "cp-932" in the test above: here a missing or
  // changed hyphen or underscore is no match, and the answer is empty.
  for (const std::string_view label : {"shiftjis", "eucjp", "x_sjis", "euc-jp-ms", "cp-932"}) {
    EXPECT_EQ(platform::charsets::ResponseName(label), "") << label;
  }
}

// What a response is read in is a charset of this system.
TEST(CharsetTableTest, EveryResponseCharsetIsKnown) {
  for (const platform::charsets::Charset& row : platform::charsets::kCharsets) {
    // An empty response marks a row that no response label leads to.
    if (row.response.empty()) continue;
    EXPECT_TRUE(platform::IsKnownCharset(row.response)) << row.name << " " << row.response;
  }
}

// ---------------------------------------------------------------------------------------------
// The charset of a response

struct ContentTypeCase {
  const char* name;
  std::string_view content_type;
  // The name expected from ResponseCharset on each system; the two differ where only one of them
  // has the charset.
  std::string_view linux_charset;
  std::string_view windows_charset;
};

class ResponseCharsetTest : public testing::TestWithParam<ContentTypeCase> {};

TEST_P(ResponseCharsetTest, ChoosesTheCharset) {
  const ContentTypeCase& c = GetParam();
  EXPECT_EQ(platform::ResponseCharset(c.content_type),
            test_support::kWindows ? c.windows_charset : c.linux_charset);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResponseCharsetTest,
    testing::Values(
        ContentTypeCase{"ShiftJisInItsWindowsForm", "text/html; charset=Shift_JIS", "CP932",
                        "CP932"},
        ContentTypeCase{"EucJpInItsWindowsForm", "text/html;charset=\"euc-jp\"", "EUC-JP-MS",
                        "EUC-JP-MS"},
        ContentTypeCase{"OtherKnownNameInLowerCase", "text/html; Charset = ISO-8859-1 ",
                        "iso-8859-1", "iso-8859-1"},
        ContentTypeCase{"Iso2022JpKnownOnLinuxOnly", "text/html; charset=ISO-2022-JP",
                        "iso-2022-jp", "UTF-8"},
        ContentTypeCase{"NoCharset", "text/html", "UTF-8", "UTF-8"},
        ContentTypeCase{"UnknownName", "text/html; charset=no-such-charset", "UTF-8", "UTF-8"},
        ContentTypeCase{"OptionRefused", "text/html; charset=UTF-8//IGNORE", "UTF-8", "UTF-8"},
        ContentTypeCase{"LaterParameter", "text/html; q=1; charset=utf8", "UTF-8", "UTF-8"}),
    test_support::CaseName());

// ---------------------------------------------------------------------------------------------
// The lead byte carried between chunks

// What the carrier asks of its callbacks, one chunk after another: "J" and the pair for a join,
// "R" and the bytes for a run (and "+" when it holds a lead byte back). The run of the fake
// converter holds back a last byte "L" when it may.
std::string Calls(const std::vector<std::string_view>& chunks, bool join_takes_both) {
  codepage::LeadByteCarrier carrier;
  std::string calls;
  for (std::size_t k = 0; k < chunks.size(); ++k) {
    carrier.Feed(
        chunks[k], k + 1 == chunks.size(),
        [&](std::string_view pair) -> std::size_t {
          calls += "J" + std::string(pair) + " ";
          return join_takes_both && pair.size() == 2 ? 2 : 1;
        },
        [&](std::string_view bytes, bool hold) {
          calls += "R" + std::string(bytes) + (hold ? "+ " : " ");
          return hold && bytes.ends_with('L') ? bytes.size() - 1 : bytes.size();
        });
  }
  return calls;
}

TEST(LeadByteCarrierTest, CarriesTheLeadByteToTheNextChunk) {
  // The run of "abL" uses two bytes and L is kept. The join of L with x uses both, so the last run
  // gets "y" alone.
  EXPECT_EQ(Calls({"abL", "xy"}, true), "RabL+ JLx Ry ");
  // The two are no character: the next chunk is converted whole after the lead byte.
  EXPECT_EQ(Calls({"abL", "xy"}, false), "RabL+ JLx Rxy ");
  // Empty chunks in between are no trail byte.
  EXPECT_EQ(Calls({"L", "", "", "x"}, true), "RL+ JLx R ");
  // The last chunk, empty, ends the held lead byte alone.
  EXPECT_EQ(Calls({"aL", ""}, true), "RaL+ JL R ");
  // A last chunk's lead byte is not held.
  EXPECT_EQ(Calls({"aL"}, true), "RaL ");
}

TEST(LeadByteCarrierTest, StartsAfreshAfterTheLastChunk) {
  codepage::LeadByteCarrier carrier;
  std::string joins;
  const auto join = [&](std::string_view pair) -> std::size_t {
    joins += pair;
    return 1;
  };
  const auto run = [](std::string_view bytes, bool hold) {
    return hold && bytes.ends_with('L') ? bytes.size() - 1 : bytes.size();
  };
  carrier.Feed("aL", false, join, run);
  carrier.Feed("", true, join, run);
  carrier.Feed("b", false, join, run);
  EXPECT_EQ(joins, "L");
}

}  // namespace
