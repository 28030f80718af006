/*
 * Checks the conversions between UTF-16 text and legacy charsets, above all code page 932. Tables
 * of cases drive EncodeText and DecodeText, while loops over whole code ranges hold
 * FromLegacyBytes and ToLegacyBytes against each other and, where it gives an answer, against a
 * reference conversion. Bytes without a character decode to units of 0xDC00 plus the byte, and
 * encoding turns DC80 to DCFF back into those bytes, so malformed input can be required to
 * round-trip too. LegacyDecoder must give the text of the whole conversion however its input is
 * cut, and LegacyCode the code of a single character.
 */
#include "codepage/cp932.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "codepage/legacy_decoder.h"
#include "codepage/utf16.h"
#include "platform/charset.h"
#include "tests/support/case_name.h"
#include "tests/support/charset_cases.h"
#include "tests/support/cp932_reference.h"
#include "tests/support/hex.h"

namespace {

using codepage::FromLegacyBytes;
using codepage::LegacyCode;
using codepage::LegacyDecoder;
using codepage::ToLegacyBytes;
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

using test_support::ReferenceCp932Bytes;
using test_support::ReferenceCp932Text;

// Another name of code page 932. On Linux its conversions take iconv's general path.
constexpr std::string_view kCp932Alias = test_support::kCp932ReferenceName;

// ---------------------------------------------------------------------------------------------
// Encoding

TEST_P(EncodeTextTest, GivesTheCharsetsBytes) {
  // The cases come from more than the table below: tests/codepage_linux_test.cpp instantiates the
  // same fixture with its own, so this body has to hold for any charset named there. Comparing in
  // hexadecimal keeps a failure readable when the bytes are not printable.
  const EncodeCase& c = GetParam();
  EXPECT_EQ(Hex(EncodeText(c.text, c.charset)), Hex(c.bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeTextTest,
    testing::Values(
        EncodeCase{"Empty", u"", "CP932", ""},
        EncodeCase{"AsciiAsIs", u"Hello, world! ~\\ @_\t\r\n", "CP932",
                   "Hello, world! ~\\ @_\t\r\n"},
        EncodeCase{"Hiragana", u"\u3042\u3044", "CP932", "\x82\xA0\x82\xA2"},
        EncodeCase{"Kanji", u"\u65E5\u672C", "CP932", "\x93\xFA\x96\x7B"},
        EncodeCase{"HalfWidthKatakana", u"\uFF71\uFF9F", "CP932", "\xB1\xDF"},
        EncodeCase{"IdeographicSpace", u"\u3000", "CP932", "\x81\x40"},
        EncodeCase{"Mixed", u"a\u3042b\uFF71c", "CP932",
                   "a\x82\xA0"
                   "b\xB1"
                   "c"},
        EncodeCase{"UnmappableIsQuestionMark", u"a\u0100b", "CP932", "a?b"},
        EncodeCase{"SurrogatePairIsOneQuestionMark", u"a\U0001F600b", "CP932", "a?b"},
        EncodeCase{"LoneHighSurrogate",
                   u"\xD83D"
                   "a\xD83D",
                   "CP932", "?a?"},
        EncodeCase{"LoneLowSurrogateBelowEscapes", u"\xDC00\xDC7F", "CP932", "??"},
        EncodeCase{"EscapesGiveTheirBytes",
                   u"\xDC80"
                   "a\xDCFF\xDC82\xDCA0",
                   "CP932",
                   "\x80"
                   "a\xFF\x82\xA0"},
        EncodeCase{"EscapeInsidePairIsNoEscape", u"\xDBFF\xDC80", "CP932", "?"},
        EncodeCase{"HighSurrogateThenEscape", u"\xD83D\xD83D\xDC80", "CP932", "??"},
        EncodeCase{"Utf8", u"a\u3042\u00E9", "UTF-8", "a\xE3\x81\x82\xC3\xA9"},
        EncodeCase{"Utf8SurrogatePair", u"\U0001F600", "UTF-8", "\xF0\x9F\x98\x80"},
        EncodeCase{"Utf8LoneSurrogate",
                   u"a\xD800"
                   "b",
                   "UTF-8", "a?b"},
        EncodeCase{"Utf8Escapes",
                   u"\xDCE3\xDC81"
                   "a",
                   "UTF-8",
                   "\xE3\x81"
                   "a"},
        EncodeCase{"EucJpMsUnmappable", u"a\U0001F600", "EUC-JP-MS", "a?"},
        EncodeCase{"EucJpMsUnmappableAmongOthers", u"\u3042\U0001F600\u3044", "EUC-JP-MS",
                   "\xA4\xA2?\xA4\xA4"},
        EncodeCase{"IconvPathUnmappableAmongOthers", u"\u3042\u0100\xDC80\u3044", kCp932Alias,
                   "\x82\xA0?\x80\x82\xA2"},
        EncodeCase{"QuestionMarkInTheCharset", u"a\xD800", "UTF-16BE", std::string("\0a\0?", 4)},
        EncodeCase{"Utf32BeQuestionMark", u"a\xD800", "UTF-32BE", std::string("\0\0\0a\0\0\0?", 8)},
        EncodeCase{"Utf32WithMarkAndPair", u"a\U0001F600", "UTF-32",
                   std::string("\xFF\xFE\0\0a\0\0\0\x00\xF6\x01\x00", 12)},
        EncodeCase{"EucJpMsKanaAndKanji", u"\u3042\uFF71\u6F22", "EUC-JP-MS",
                   "\xA4\xA2\x8E\xB1\xB4\xC1"}),
    test_support::CaseName());

// ---------------------------------------------------------------------------------------------
// Decoding

TEST_P(DecodeTextTest, GivesTheText) {
  // The Linux cases of this fixture run through this body as well. The case chooses between
  // escapes and U+FFFD for invalid bytes; both must go on reading at the same place.
  const DecodeCase& c = GetParam();
  EXPECT_EQ(Hex(DecodeText(c.bytes, c.charset, c.invalid)), Hex(c.text));
}

// In the byte charsets an invalid sequence costs only its first byte, and reading goes on at the
// next one: 85 40 is unassigned in code page 932 and gives DC85 and then "@". UTF-8 therefore
// gives three U+FFFD for ED A0 80, one for each byte. In UTF-16 and UTF-32 the whole unit is given
// up instead: the bytes 00 DC give a single U+FFFD, or the two escapes DC00 DCDC. A last unit that
// is cut short also counts as one, and a leading byte order mark does not appear in the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTextTest,
    testing::Values(
        DecodeCase{"Empty", "", "CP932", kEscape, u""},
        DecodeCase{"Ascii", "Hello ~\\\r\n", "CP932", kEscape, u"Hello ~\\\r\n"},
        DecodeCase{"Hiragana", "\x82\xA0\x82\xA2", "CP932", kEscape, u"\u3042\u3044"},
        DecodeCase{"Kanji", "\x93\xFA\x96\x7B", "CP932", kEscape, u"\u65E5\u672C"},
        DecodeCase{"HalfWidthKatakana", "\xB1\xDF", "CP932", kEscape, u"\uFF71\uFF9F"},
        DecodeCase{"TrailByteInAsciiRange",
                   "\x83\x41"
                   "A",
                   "CP932", kEscape, u"\u30A2A"},
        DecodeCase{"BadTrailLeavesTheNextByte", "\x81\x7F\x82 ", "CP932", kEscape,
                   u"\xDC81\x7F\xDC82 "},
        DecodeCase{"UnassignedPairLeavesTheTrail", "\x85\x40", "CP932", kEscape, u"\xDC85@"},
        DecodeCase{"LeadByteAtTheEnd", "a\x82", "CP932", kEscape, u"a\xDC82"},
        DecodeCase{"LeadByteAtTheEndReplaced", "a\x82", "CP932", kReplace, u"a\uFFFD"},
        DecodeCase{"Utf8", "a\xE3\x81\x82\xF0\x9F\x98\x80", "UTF-8", kEscape, u"a\u3042\U0001F600"},
        DecodeCase{"Utf8CutByAscii",
                   "\xE3\x81"
                   "a",
                   "UTF-8", kEscape,
                   u"\xDCE3\xDC81"
                   "a"},
        DecodeCase{"Utf8CutByTheEnd", "a\xE3\x81", "UTF-8", kReplace, u"a\uFFFD\uFFFD"},
        DecodeCase{"Utf8InvalidAmongOthers", "\xE3\x81\x82\xFF\xE3\x81\x84", "UTF-8", kEscape,
                   u"\u3042\xDCFF\u3044"},
        DecodeCase{"Utf8Overlong", "\xC0\xAF", "UTF-8", kEscape, u"\xDCC0\xDCAF"},
        DecodeCase{"Utf8Surrogate", "\xED\xA0\x80", "UTF-8", kReplace, u"\uFFFD\uFFFD\uFFFD"},
        DecodeCase{"EucJpMsCut",
                   "\xA4"
                   "a\x8E",
                   "EUC-JP-MS", kEscape,
                   u"\xDCA4"
                   "a\xDC8E"},
        DecodeCase{"EucJpMs", "\xA4\xA2\x8E\xB1\xB4\xC1", "EUC-JP-MS", kEscape,
                   u"\u3042\uFF71\u6F22"},
        DecodeCase{"InvalidBytesReplaced",
                   "\x81\x7F"
                   "a\x82",
                   "CP932", kReplace,
                   u"\uFFFD\x7F"
                   "a\uFFFD"},
        // A wide charset's invalid unit is one U+FFFD, or the escapes of its bytes, and the next
        // unit is read in step.
        DecodeCase{"Utf16LeLoneSurrogateReplaced",
                   std::string("a\0\x00\xDC"
                               "b\0",
                               6),
                   "UTF-16LE", kReplace,
                   u"a\uFFFD"
                   "b"},
        DecodeCase{"Utf16LeLoneSurrogateEscaped",
                   std::string("a\0\x00\xDC"
                               "b\0",
                               6),
                   "UTF-16LE", kEscape,
                   u"a\xDC00\xDCDC"
                   "b"},
        DecodeCase{"Utf16BeHighSurrogateBeforeAscii", std::string("\xD8\x3D\0a", 4), "UTF-16BE",
                   kReplace,
                   u"\uFFFD"
                   "a"},
        DecodeCase{"Utf16MarkThenLoneSurrogate", std::string("\xFE\xFF\xDC\x00\0a", 6), "UTF-16",
                   kReplace,
                   u"\uFFFD"
                   "a"},
        DecodeCase{"Utf32LeAboveUnicodeReplaced",
                   std::string("\0\0\x11\0"
                               "a\0\0\0",
                               8),
                   "UTF-32LE", kReplace,
                   u"\uFFFD"
                   "a"},
        DecodeCase{"Utf32BeSurrogateEscaped", std::string("\0\0\xD8\0\0\0\0a", 8), "UTF-32BE",
                   kEscape,
                   u"\xDC00\xDC00\xDCD8\xDC00"
                   "a"},
        DecodeCase{"Utf32MarkThenInvalidUnit",
                   std::string("\xFF\xFE\0\0\xFF\xFF\xFF\xFF"
                               "a\0\0\0",
                               12),
                   "UTF-32", kReplace,
                   u"\uFFFD"
                   "a"},
        DecodeCase{"Utf32LeCutLastUnit", std::string("a\0\0\0b\0", 6), "UTF-32LE", kReplace,
                   u"a\uFFFD"},
        DecodeCase{"Utf32LeOutsideTheBasicPlane", std::string("\x00\xF6\x01\x00", 4), "UTF-32LE",
                   kEscape, u"\U0001F600"}),
    test_support::CaseName());

// ---------------------------------------------------------------------------------------------
// Code page 932, exhaustively

TEST(LegacyBytesTest, EverySingleByteRoundTrips) {
  for (unsigned b = 0; b < 0x100; ++b) {
    const std::string byte(1, static_cast<char>(b));
    // Alone, and between ASCII characters that no lead byte takes as its trail.
    for (const std::string& bytes : {byte, "a" + byte + "1", "~" + byte + " "}) {
      // With no trail byte to follow, even a lead byte stands alone, so there is one unit for each
      // byte: "a", 82, "1" gives "a", DC82, "1". The equal sizes would not hold if a lead byte
      // took its neighbour.
      const std::u16string text = FromLegacyBytes(bytes);
      EXPECT_EQ(text.size(), bytes.size()) << Hex(bytes);
      EXPECT_EQ(Hex(ToLegacyBytes(text)), Hex(bytes));
      if (const auto reference = ReferenceCp932Text(bytes)) {
        EXPECT_EQ(Hex(*reference), Hex(text));
      }
    }
  }
}

TEST(LegacyBytesTest, EveryDoubleByteCodeRoundTripsOrIsADuplicate) {
  // The bytes from A1 to DF lie between the two lead ranges because they are half-width katakana,
  // one byte each. The 31 and 29 leads with 188 trails each, 7F being no trail byte, make 11280
  // codes.
  std::vector<unsigned> leads;
  for (unsigned b = 0x81; b <= 0x9F; ++b) leads.push_back(b);
  for (unsigned b = 0xE0; b <= 0xFC; ++b) leads.push_back(b);
  std::size_t valid = 0;
  for (const unsigned lead : leads) {
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      const std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
      const std::u16string text = FromLegacyBytes(bytes);
      // An unassigned code also decodes to something, an escape followed by whatever the trail
      // byte means alone, so the number and kind of units tell the two outcomes apart. 82 A0 is
      // one unit, U+3042; 85 40 is two, DC85 and "@".
      const bool is_character = text.size() == 1 && !codepage::IsSurrogate(text[0]);
      ASSERT_FALSE(text.empty()) << Hex(bytes);
      if (const auto reference = ReferenceCp932Text(bytes)) {
        EXPECT_EQ(Hex(*reference), Hex(text));
      }
      const std::string back = ToLegacyBytes(text);
      if (const auto reference = ReferenceCp932Bytes(text)) {
        EXPECT_EQ(Hex(*reference), Hex(back));
      }
      if (!is_character) {
        // The lead byte is escaped, and the trail byte is read on its own.
        EXPECT_EQ(text.front(), 0xDC00 + lead) << Hex(bytes);
        // No duplicate is tolerated here: the escape gives back the lead byte and the trail
        // encodes as itself, so the original bytes must return.
        EXPECT_EQ(Hex(back), Hex(bytes));
        continue;
      }
      ++valid;
      if (back != bytes) {
        // A character that the code page holds twice is written with one of its codes.
        EXPECT_EQ(back.size(), 2u) << Hex(bytes);
        EXPECT_EQ(Hex(FromLegacyBytes(back)), Hex(text)) << Hex(bytes);
      }
    }
  }
  // Without this bound the loop would also pass if nearly every code were treated as unassigned,
  // since escaped bytes round-trip as well. Duplicates count here too.
  EXPECT_GT(valid, 7000u);  // the JIS X 0208 rows alone hold 6879 characters
}

TEST(LegacyBytesTest, EveryCodeUnitEncodesAsIconvSays) {
  for (unsigned u = 0; u < 0x10000; ++u) {
    const std::u16string text(1, static_cast<char16_t>(u));
    const std::string bytes = ToLegacyBytes(text);
    ASSERT_FALSE(bytes.empty()) << Hex(text);
    if (const auto reference = ReferenceCp932Bytes(text)) {
      ASSERT_EQ(Hex(bytes), Hex(*reference)) << Hex(text);
    }
    // LegacyCode must pack the same bytes into a number, the lead byte in the high half: U+3042
    // gives 82 A0 and so 0x82A0, while U+FF71 gives the single byte B1 and so 0x00B1. Lone
    // surrogates go through this check too.
    const std::uint16_t code = LegacyCode(text);
    const auto first = static_cast<unsigned char>(bytes[0]);
    EXPECT_EQ(code, bytes.size() == 2 ? first << 8 | static_cast<unsigned char>(bytes[1]) : first)
        << Hex(text);
  }
}

// ASCII runs of every length and alignment around other characters.
TEST(LegacyBytesTest, AsciiRunsAroundOtherCharacters) {
  const struct {
    std::string_view charset;
    std::string katakana_a;    // U+30A2, in code page 932 with a trail byte in the ASCII range
    std::string half_width_a;  // U+FF71
  } cases[] = {
      {"CP932", "\x83\x41", "\xB1"},
      {"UTF-8", "\xE3\x82\xA2", "\xEF\xBD\xB1"},
      {"EUC-JP-MS", "\xA5\xA2", "\x8E\xB1"},
  };
  for (const auto& c : cases) {
    // Lengths up to 19 carry the first and last runs across a boundary of sixteen, and the middle
    // runs shift the other characters against it. Zero puts those characters directly next to each
    // other.
    for (std::size_t before = 0; before < 20; ++before) {
      for (std::size_t after = 0; after < 12; ++after) {
        const std::u16string text =
            std::u16string(before, u'x') + u"\u30A2" + std::u16string(after, u'y') + u"\uFF71" +
            std::u16string(after, u'z') + u"\xDCFF" + std::u16string(before, u'w');
        const std::string bytes = std::string(before, 'x') + c.katakana_a +
                                  std::string(after, 'y') + c.half_width_a +
                                  std::string(after, 'z') + "\xFF" + std::string(before, 'w');
        EXPECT_EQ(Hex(EncodeText(text, c.charset)), Hex(bytes)) << c.charset;
        // FF begins no character in these three charsets, so it returns as DCFF only because
        // kEscape is given; kReplace would lose the byte and the comparison would fail.
        EXPECT_EQ(Hex(DecodeText(bytes, c.charset, kEscape)), Hex(text)) << c.charset;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Chunks

std::u16string DecodeInChunks(std::string_view bytes, const std::vector<std::size_t>& cuts) {
  // The cuts are offsets into the whole of bytes and must not descend, or the length of a chunk
  // would wrap round. Equal cuts give an empty chunk: for five bytes, {1, 1, 3} feeds lengths 1,
  // 0, 2 and finally 2.
  LegacyDecoder decoder;
  std::u16string text;
  std::size_t start = 0;
  for (const std::size_t cut : cuts) {
    decoder.Decode(bytes.substr(start, cut - start), false, text);
    start = cut;
  }
  // This last call is made even when no bytes are left, because only true makes the decoder give
  // up a lead byte that it still holds.
  decoder.Decode(bytes.substr(start), true, text);
  return text;
}

TEST(LegacyDecoderTest, GivesTheSameTextWhereverTheChunksAreCut) {
  // Kanji, half-width katakana, invalid bytes, a lead byte before an invalid trail byte and a
  // lead byte at the very end.
  const std::string bytes =
      "ab\x82\xA0\x93\xFA\x96\x7B"
      "c\xB1\x80\x81\x7F\x83\x41\x85\x40\xFF\xFA\x40\x82\x82\xA0\x82";
  // The uncut decoding is compared first, so that a later failure can be put down to the place of
  // a cut. Near the end, 82 82 is one character: a decoder that forgot the first 82 at a cut would
  // wrongly pair the second with A0.
  const std::u16string whole = FromLegacyBytes(bytes);
  ASSERT_EQ(Hex(DecodeInChunks(bytes, {})), Hex(whole));
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    // Repeating i puts an empty chunk at the first cut, so a lead byte held there has to outlast a
    // call that brings nothing. When j equals i, two empty chunks follow each other.
    for (std::size_t j = i; j <= bytes.size(); ++j) {
      EXPECT_EQ(Hex(DecodeInChunks(bytes, {i, i, j})), Hex(whole))
          << "cut at " << i << " and " << j;
    }
  }
  // Offsets 0 and bytes.size() are included, so single bytes are fed between an empty first chunk
  // and an empty last one.
  std::vector<std::size_t> every_byte;
  for (std::size_t i = 0; i <= bytes.size(); ++i) every_byte.push_back(i);
  EXPECT_EQ(Hex(DecodeInChunks(bytes, every_byte)), Hex(whole));
}

TEST(LegacyDecoderTest, HoldsACutCharacterBackUntilTheNextChunk) {
  LegacyDecoder decoder;
  std::u16string text;
  decoder.Decode("a\x82", false, text);
  EXPECT_EQ(Hex(text), Hex(u"a"));
  // An empty chunk is not the end of the stream: 82 stays held, and no escape may appear yet.
  decoder.Decode("", false, text);
  EXPECT_EQ(Hex(text), Hex(u"a"));
  // A0 completes the held 82 to U+3042, and 93 is held in its turn. The text keeps growing through
  // the test because Decode appends to it.
  decoder.Decode(
      "\xA0"
      "b\x93",
      false, text);
  EXPECT_EQ(Hex(text), Hex(u"a\u3042b"));
  // The end can come with no bytes at all. The held 93 can no longer get a trail byte and comes
  // out as DC93.
  decoder.Decode("", true, text);
  EXPECT_EQ(Hex(text), Hex(u"a\u3042b\xDC93"));
  // The next stream starts afresh.
  decoder.Decode("\xB1", true, text);
  // B1 could also be a trail byte, so a 93 left over from the ended stream would have taken it.
  // Reading U+FF71 shows that nothing was carried over.
  EXPECT_EQ(Hex(text), Hex(u"a\u3042b\xDC93\uFF71"));
}

// ---------------------------------------------------------------------------------------------
// Single characters

TEST(LegacyCodeTest, GivesTheCodeOfOneCharacter) {
  // 0x3F is the question mark, given for a character without a code, for a lone surrogate that is
  // no escape, and for a pair, which counts as one character although it is two units. DC85 alone
  // gives its byte 85, but DC80 after DBFF belongs to a pair and gives 0x3F.
  const struct {
    std::u16string character;
    std::uint16_t code;
  } cases[] = {
      {u"a", 0x61},          {u"\u3042", 0x82A0},     {u"\uFF71", 0xB1},   {u"\u3000", 0x8140},
      {u"\u0100", 0x3F},     {u"\xDC85", 0x85},       {u"\xDC00", 0x3F},   {u"\xD800", 0x3F},
      {u"\U0001F600", 0x3F}, {u"\xDBFF\xDC80", 0x3F}, {u"\uFF05", 0x8193},
  };
  for (const auto& c : cases) EXPECT_EQ(LegacyCode(c.character), c.code) << Hex(c.character);
}

// What counts is characters, not units: two high surrogates do not form a pair and are refused
// like "ab", and a valid pair is refused once another character follows it.
TEST(LegacyCodeTest, RejectsAnythingButOneCharacter) {
  for (const std::u16string_view text : {u"", u"ab", u"\xD800\xD800", u"\U0001F600a"}) {
    EXPECT_THROW(LegacyCode(text), std::runtime_error) << Hex(text);
  }
}

// ---------------------------------------------------------------------------------------------
// Charset names

TEST(CharsetTest, UnknownCharsetThrowsNamingIt) {
  for (const std::string_view charset : {"NO-SUCH-CHARSET", ""}) {
    const std::string quoted = "\"" + std::string(charset) + "\"";
    // The exception has to name the charset in quotes, so that the message tells which name was
    // wrong. ADD_FAILURE does not throw, so a call that returns is reported and the remaining
    // checks still run. An exception of another kind is not caught here and fails the test.
    const auto expect_named = [&](auto&& call) {
      try {
        call();
        ADD_FAILURE() << "no exception for " << quoted;
      } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(quoted), std::string::npos) << error.what();
      }
    };
    expect_named([&] { EncodeText(u"a", charset); });
    expect_named([&] { DecodeText("a", charset, kEscape); });
    // Asking whether a charset is known answers false for the same names instead of throwing.
    EXPECT_FALSE(platform::IsKnownCharset(charset)) << quoted;
  }
}

// A byte order mark holds for the text it begins and for no other: each call reads an unmarked
// text little-endian, whatever a call before it on the same thread read.
TEST(CharsetTest, AByteOrderMarkHoldsForItsOwnTextAlone) {
  struct Marked {
    std::string_view charset;
    std::string big_endian_marked;
    std::string unmarked_little_endian;
  };
  const Marked cases[] = {
      {"UTF-16", std::string("\xFE\xFF\0a\x30\x42", 6), std::string("b\0\x42\x30", 4)},
      {"UTF-32", std::string("\0\0\xFE\xFF\0\0\0a\0\0\x30\x42", 12),
       std::string("b\0\0\0\x42\x30\0\0", 8)},
  };
  for (const Marked& c : cases) {
    // The marked text goes first, so that a byte order left over from it would show in the
    // unmarked ones: 62 00 read big-endian would be U+6200 instead of "b". The second round checks
    // the marked text again after little-endian reads, and the escaping form is tried as well as
    // the replacing one.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(DecodeText(c.big_endian_marked, c.charset, kReplace), u"a\u3042") << c.charset;
      EXPECT_EQ(DecodeText(c.unmarked_little_endian, c.charset, kReplace), u"b\u3042") << c.charset;
      EXPECT_EQ(DecodeText(c.unmarked_little_endian, c.charset, kEscape), u"b\u3042") << c.charset;
    }
  }
}

// Besides lower case, UTF-8 is accepted without its hyphen.
TEST(CharsetTest, NamesIgnoreCase) {
  EXPECT_EQ(EncodeText(u"\u3042", "cp932"), "\x82\xA0");
  EXPECT_EQ(EncodeText(u"\u3042", "utf8"), "\xE3\x81\x82");
  EXPECT_EQ(DecodeText("\xA4\xA2", "euc-jp-ms", kEscape), u"\u3042");
}

}  // namespace
