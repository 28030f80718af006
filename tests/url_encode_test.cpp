// Worked cases of the URL codec: each encoder and the decoder on named inputs, every ASCII
// code, the EUC-JP pair rule of the rows without JIS X 0208 codes, and the length limits.

#include "url_encode/url_encode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/cp932.h"
#include "tests/support/case_name.h"
#include "tests/support/reserved_text.h"
#include "tests/url_encode_levels.h"
#include "tests/url_encode_oracle.h"
#include "url_encode/internal.h"

namespace {

using test_support::PrintTo;

using namespace std::literals;
using codec_oracle::Bytes;
using codec_oracle::ByteVector;
using modUrlEncode::UrlDecode;
using modUrlEncode::UrlEncodeEUC;
using modUrlEncode::UrlEncodeSJIS;
using modUrlEncode::UrlEncodeUnicode;
using modUrlEncode::UrlEncodeUTF8;

// Runs an encoder kernel on legacy bytes, outside the conversion.
std::u16string KernelOnBytes(char16_t* (*kernel)(std::string_view, char16_t*),
                             std::string_view bytes, std::size_t capacity) {
  // The kernel writes through a raw pointer, so the string must already be as long as the longest
  // possible output. Too small a capacity would let the kernel write past the end. With no input
  // and capacity 0, data() is still a valid pointer and the result is empty.
  std::u16string buffer(capacity, u'\0');
  // The kernel returns the position one past its last unit; the distance from the start is the
  // length to keep, and the unused tail of zero units is cut off.
  const char16_t* end = kernel(bytes, buffer.data());
  return buffer.substr(0, static_cast<std::size_t>(end - buffer.data()));
}

// ---------------------------------------------------------------------------------------------
// UrlEncodeUTF8

struct EncodeCase {
  const char* name;
  // A view rather than a pointer, so that a text can hold U+0000. Such rows need the sv suffix:
  // u"\0"sv has length 1, while a plain u"\0" would be measured up to its first zero and come out
  // empty.
  std::u16string_view text;
  std::u16string_view result;
};

class UrlEncodeUtf8Test : public testing::TestWithParam<EncodeCase> {};

// The worked examples run at every instruction-set level the machine supports.
TEST_P(UrlEncodeUtf8Test, GivesExactResult) {
  // GetParam is static, so the lambda needs no capture. EXPECT rather than ASSERT keeps one
  // mismatch from hiding others.
  codec_levels::AtEveryLevel([] { EXPECT_EQ(UrlEncodeUTF8(GetParam().text), GetParam().result); });
}

// Traced example: the pair D83D DE00 is 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, written F0 9F 98
// 80. In TwoHighsThenLow the first high surrogate is followed by another high one, so it stands
// alone as ED A0 BD and the second one forms the pair. Some literals are split in two because a \x
// escape takes in all hexadecimal digits after it, and "a" and "b" are such digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlEncodeUtf8Test,
    testing::Values(
        EncodeCase{"Empty", u"", u""}, EncodeCase{"Letters", u"abc", u"abc"},
        EncodeCase{"Unreserved", u"@*-._", u"@*-._"}, EncodeCase{"Space", u"a b", u"a+b"},
        EncodeCase{"ThreeSpaces", u"   ", u"+++"}, EncodeCase{"Plus", u"A+B", u"A%2BB"},
        EncodeCase{"Percent", u"50%", u"50%25"}, EncodeCase{"Tilde", u"~", u"%7E"},
        EncodeCase{"LineFeed", u"\n", u"%0A"}, EncodeCase{"Nul", u"\0"sv, u"%00"},
        EncodeCase{"NulInside", u"a\0b"sv, u"a%00b"}, EncodeCase{"Del", u"\x7F", u"%7F"},
        EncodeCase{"U0080", u"\u0080", u"%C2%80"}, EncodeCase{"EWithAcute", u"\u00E9", u"%C3%A9"},
        EncodeCase{"U07FF", u"\u07FF", u"%DF%BF"}, EncodeCase{"U0800", u"\u0800", u"%E0%A0%80"},
        EncodeCase{"EuroSign", u"\u20AC", u"%E2%82%AC"},
        EncodeCase{"HiraganaA", u"\u3042", u"%E3%81%82"},
        EncodeCase{"TwoKanji", u"\u65E5\u672C", u"%E6%97%A5%E6%9C%AC"},
        EncodeCase{"IdeographicSpace", u"\u3000", u"%E3%80%80"},
        EncodeCase{"FullWidthA", u"\uFF21", u"%EF%BC%A1"},
        EncodeCase{"HalfWidthKatakanaA", u"\uFF71", u"%EF%BD%B1"},
        EncodeCase{"UFFFF", u"\uFFFF", u"%EF%BF%BF"},
        // A valid surrogate pair is one code point: its four-byte form.
        EncodeCase{"EmojiPair", u"\xD83D\xDE00", u"%F0%9F%98%80"},
        EncodeCase{"FirstSupplementary", u"\xD800\xDC00", u"%F0%90%80%80"},
        EncodeCase{"LastCodePoint", u"\xDBFF\xDFFF", u"%F4%8F%BF%BF"},
        EncodeCase{"PairBetweenLetters",
                   u"a\xD83D\xDE00"
                   u"b",
                   u"a%F0%9F%98%80b"},
        // Lone surrogates keep the three-byte form of their value.
        EncodeCase{"LoneHighSurrogate", u"\xD83D", u"%ED%A0%BD"},
        EncodeCase{"LoneLowSurrogate", u"\xDE00", u"%ED%B8%80"},
        EncodeCase{"HighThenLetter",
                   u"\xD83D"
                   u"a",
                   u"%ED%A0%BDa"},
        EncodeCase{"LowThenHigh", u"\xDE00\xD83D", u"%ED%B8%80%ED%A0%BD"},
        EncodeCase{"TwoHighsThenLow", u"\xD83D\xD83D\xDE00", u"%ED%A0%BD%F0%9F%98%80"},
        EncodeCase{"PairThenLoneLow", u"\xD83D\xDE00\xDE00", u"%F0%9F%98%80%ED%B8%80"},
        EncodeCase{"AlreadyEncoded", u"%41", u"%2541"},
        EncodeCase{"ImageUrlPrefix", u"http://IMAGEHOST/twitter_production/profile_images/",
                   u"http%3A%2F%2FIMAGEHOST%2Ftwitter_production%2Fprofile_images%2F"},
        EncodeCase{"ImageAddress",
                   u"http://pbs.img-host.example/twitter_production/profile_images/"
                   u"photo_normal.jpg",
                   u"http%3A%2F%2Fpbs.img-host.example%2Ftwitter_production%2Fprofile_images%2F"
                   u"photo_normal.jpg"}),
    test_support::CaseName());

// ---------------------------------------------------------------------------------------------
// UrlEncodeSJIS

struct LegacyCase {
  const char* name;
  std::u16string_view text;  // lone surrogates U+DC80-U+DCFF stand for single bytes
  // Hexadecimal pairs in the notation that Bytes reads. The SJIS suite takes them as code page 932
  // bytes, the EUC suite as the expected EUC-JP bytes, so a row cannot be moved from one table to
  // the other unchanged.
  const char* bytes;         // the text's legacy bytes
  std::u16string_view result;
};

class UrlEncodeSjisTest : public testing::TestWithParam<LegacyCase> {};

TEST_P(UrlEncodeSjisTest, GivesExactResult) {
  const LegacyCase& c = GetParam();
  // Checks the row itself before the encoder: if the conversion gave other bytes, the comparisons
  // below would say nothing about the encoding step. ASSERT therefore ends the test here.
  ASSERT_EQ(codepage::ToLegacyBytes(c.text), Bytes(c.bytes));
  const std::string bytes = Bytes(c.bytes);
  for (const codec_levels::Level level : codec_levels::SupportedLevels()) {
    // UrlEncodeSJIS takes no level argument, so the scope object must live until the end of the
    // loop body. The kernel call below names its level explicitly.
    const codec_levels::ScopedLevel scope(level);
    EXPECT_EQ(UrlEncodeSJIS(c.text), c.result) << modUrlEncode::internal::LevelName(level);
    // The same row goes straight to the kernel, which separates a kernel error from one in the
    // conversion or buffer handling around it. Three units per byte is enough because a byte
    // becomes at most "%XX".
    EXPECT_EQ(KernelOnBytes(modUrlEncode::internal::KernelsFor(level).encode_sjis, bytes,
                            3 * bytes.size()),
              c.result)
        << modUrlEncode::internal::LevelName(level);
  }
}

// The second byte of a pair is escaped even if it is an unreserved ASCII code: 83 41 gives
// "%83%41", not "%83A". First bytes F0 and FA do not start such a pair, so F0 40 gives "%F0@". In
// F0 81 41 both rules meet: F0 is written alone, then 81 acts as a first byte and carries 41 with
// it, giving "%F0%81%41". A first byte at the end of the text is written alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlEncodeSjisTest,
    testing::Values(
        LegacyCase{"Empty", u"", "", u""}, LegacyCase{"Letters", u"abc", "61 62 63", u"abc"},
        LegacyCase{"Space", u"a b", "61 20 62", u"a+b"},
        LegacyCase{"Unreserved", u"@*-._", "40 2A 2D 2E 5F", u"@*-._"},
        LegacyCase{"Plus", u"A+B", "41 2B 42", u"A%2BB"}, LegacyCase{"Tilde", u"~", "7E", u"%7E"},
        LegacyCase{"Tab", u"\t", "09", u"%09"},
        LegacyCase{"HiraganaA", u"\u3042", "82 A0", u"%82%A0"},
        LegacyCase{"KatakanaA", u"\u30A2", "83 41", u"%83%41"},
        LegacyCase{"KanjiHyou", u"\u8868", "95 5C", u"%95%5C"},
        LegacyCase{"TwoKanji", u"\u65E5\u672C", "93 FA 96 7B", u"%93%FA%96%7B"},
        LegacyCase{"IdeographicSpace", u"\u3000", "81 40", u"%81%40"},
        LegacyCase{"HalfWidthKatakanaA", u"\uFF71", "B1", u"%B1"},
        LegacyCase{"LettersSpaceHiragana", u"abc \u3042", "61 62 63 20 82 A0", u"abc+%82%A0"},
        LegacyCase{"LeadByteAtEnd", u"a\xDC81", "61 81", u"a%81"},
        LegacyCase{"UserDefinedRow", u"\uE000", "F0 40", u"%F0@"},
        LegacyCase{"UserRowSecondByteInLeadRange",
                   u"\uE040"
                   u"A",
                   "F0 81 41", u"%F0%81%41"},
        LegacyCase{"LeadCarriesControlByte", u"\xDCF0\xDC81\t", "F0 81 09", u"%F0%81%09"},
        LegacyCase{"SingleHighBytes", u"\xDC80\xDCA0\xDCDF\xDCFD\xDCFF", "80 A0 DF FD FF",
                   u"%80%A0%DF%FD%FF"},
        LegacyCase{"ControlAndDel", u"\0\x0F\x10\x7F"sv, "00 0F 10 7F", u"%00%0F%10%7F"},
        LegacyCase{"VendorRowAsciiSecond", u"\u2170", "FA 40", u"%FA@"}),
    test_support::CaseName());

// ---------------------------------------------------------------------------------------------
// UrlEncodeEUC

class UrlEncodeEucTest : public testing::TestWithParam<LegacyCase> {};

// bytes holds the EUC-JP bytes here; decoding the result gives them back.
TEST_P(UrlEncodeEucTest, GivesExactResult) {
  const LegacyCase& c = GetParam();
  codec_levels::AtEveryLevel([&c] {
    const std::u16string result = UrlEncodeEUC(c.text);
    EXPECT_EQ(result, c.result);
    // Declared inside the lambda so that each run starts with an empty array. UrlDecode leaves the
    // array as passed for an empty text, so in the Empty row an array kept from outside could
    // carry old contents into the comparison.
    std::vector<std::uint8_t> decoded;
    UrlDecode(result, decoded);
    // The decoder turns escapes into bytes without regard to the encoding, so this also checks the
    // row's two columns, bytes and result, against each other.
    EXPECT_EQ(decoded, ByteVector(c.bytes));
  });
}

// Half-width katakana is one legacy byte but two in EUC-JP: B1 becomes 8E B1, which is where six
// units per input unit come from. A first byte pairs only with a possible second byte, so 81
// before a space, 7F or FD is written alone and the next byte keeps its own rule, as in "%81+".
// Rows with first byte FF cannot be reversed: U+E3AC and U+2170 both give FF A1.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlEncodeEucTest,
    testing::Values(
        LegacyCase{"Empty", u"", "", u""}, LegacyCase{"SpaceRule", u"A b", "41 20 62", u"A+b"},
        LegacyCase{"OnlySpace", u" ", "20", u"+"},
        LegacyCase{"Unreserved", u"@*-._", "40 2A 2D 2E 5F", u"@*-._"},
        LegacyCase{"AsciiOutsideSet", u"a/b~", "61 2F 62 7E", u"a%2Fb%7E"},
        LegacyCase{"PlusAndPercent", u"+%", "2B 25", u"%2B%25"},
        LegacyCase{"Tab", u"\t", "09", u"%09"},
        LegacyCase{"HiraganaA", u"\u3042", "A4 A2", u"%A4%A2"},
        LegacyCase{"KatakanaA", u"\u30A2", "A5 A2", u"%A5%A2"},
        LegacyCase{"KatakanaMu", u"\u30E0", "A5 E0", u"%A5%E0"},
        LegacyCase{"KanjiKan", u"\u6F22", "B4 C1", u"%B4%C1"},
        LegacyCase{"KanjiMaki", u"\u69C7", "F4 A2", u"%F4%A2"},
        LegacyCase{"KanjiGa", u"\u9D5D", "F3 A1", u"%F3%A1"},
        LegacyCase{"HalfWidthKatakanaA", u"\uFF71", "8E B1", u"%8E%B1"},
        LegacyCase{"TwoKanji", u"\u65E5\u672C", "C6 FC CB DC", u"%C6%FC%CB%DC"},
        LegacyCase{"IdeographicSpace", u"\u3000", "A1 A1", u"%A1%A1"},
        LegacyCase{"NecRow13", u"\u2460", "AD A1", u"%AD%A1"},
        LegacyCase{"KatakanaThenHiragana", u"\uFF71\u3042", "8E B1 A4 A2", u"%8E%B1%A4%A2"},
        LegacyCase{"LeadByteAtEnd", u"a\xDC81", "61 81", u"a%81"},
        LegacyCase{"LeadThenSpace", u"\xDC81 ", "81 20", u"%81+"},
        LegacyCase{"LeadThenDel", u"\xDC81\x7F", "81 7F", u"%81%7F"},
        LegacyCase{"LeadThenFD", u"\xDC81\xDCFD", "81 FD", u"%81%FD"},
        LegacyCase{"SingleHighBytes", u"\xDC80\xDCA0\xDCFD\xDCFF", "80 A0 FD FF", u"%80%A0%FD%FF"},
        // User-defined rows 0xF0-0xF4 at EUC-JP first bytes 0xF5-0xFE.
        LegacyCase{"UserRowF0First", u"\uE000", "F5 A1", u"%F5%A1"},
        LegacyCase{"UserRowF0HighTrail", u"\uE05E", "F6 A1", u"%F6%A1"},
        LegacyCase{"UserRowF4Last", u"\uE3AB", "FE FE", u"%FE%FE"},
        // Rows 0xF5-0xFC have no two-byte form: first byte 0xFF.
        LegacyCase{"UserRowF5First", u"\uE3AC", "FF A1", u"%FF%A1"},
        LegacyCase{"UserRowF9Last", u"\uE757", "FF FE", u"%FF%FE"},
        LegacyCase{"VendorRowFA40", u"\u2170", "FF A1", u"%FF%A1"},
        LegacyCase{"VendorRowFC4B", u"\u9ED1", "FF AC", u"%FF%AC"}),
    test_support::CaseName());

// The pair rule on its own, for the boundaries of every row range.
struct PairCase {
  const char* name;
  // All four have the same type and are filled by position, so the compiler would not notice
  // swapped values: legacy pair first, then the expected EUC-JP pair.
  std::uint8_t lead, trail, first, second;
};

class EucPairTest : public testing::TestWithParam<PairCase> {};

TEST_P(EucPairTest, ConvertsPair) {
  const PairCase& c = GetParam();
  // The rule is called directly with raw bytes, so leads and trails can be tested without finding
  // a character that converts to them.
  const auto pair = modUrlEncode::internal::EucPairFromSjis(c.lead, c.trail);
  EXPECT_EQ(pair.first, c.first);
  EXPECT_EQ(pair.second, c.second);
}

// One legacy first byte covers two EUC-JP rows of 94 columns: second bytes 40-7E and 80-9E give
// the first row, 9F-FC the second. Lead 83 gives A5, and since 7F is skipped, trails 7E and 80
// land on neighbours DF and E0. Leads 9F and E0 also continue without a gap, from DE to DF. Leads
// F0-F4 start again at F5, so EF FC and F4 FC both give FE FE. From F5 on, the first byte is FF
// and the row is lost.
INSTANTIATE_TEST_SUITE_P(Cases, EucPairTest,
                         testing::Values(PairCase{"Row1First", 0x81, 0x40, 0xA1, 0xA1},
                                         PairCase{"Row1Last", 0x81, 0x9E, 0xA1, 0xFE},
                                         PairCase{"Row2First", 0x81, 0x9F, 0xA2, 0xA1},
                                         PairCase{"Row2Last", 0x81, 0xFC, 0xA2, 0xFE},
                                         PairCase{"TrailBelowDel", 0x83, 0x7E, 0xA5, 0xDF},
                                         PairCase{"TrailAboveDel", 0x83, 0x80, 0xA5, 0xE0},
                                         PairCase{"Lead9FLast", 0x9F, 0xFC, 0xDE, 0xFE},
                                         PairCase{"LeadE0First", 0xE0, 0x40, 0xDF, 0xA1},
                                         PairCase{"LeadEFLast", 0xEF, 0xFC, 0xFE, 0xFE},
                                         PairCase{"LeadF0First", 0xF0, 0x40, 0xF5, 0xA1},
                                         PairCase{"LeadF4Last", 0xF4, 0xFC, 0xFE, 0xFE},
                                         PairCase{"LeadF5First", 0xF5, 0x40, 0xFF, 0xA1},
                                         PairCase{"LeadF5HighTrail", 0xF5, 0x9F, 0xFF, 0xA1},
                                         PairCase{"LeadFCLast", 0xFC, 0xFC, 0xFF, 0xFE}),
                         test_support::CaseName());

// ---------------------------------------------------------------------------------------------
// UrlEncodeUnicode

class UrlEncodeUnicodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(UrlEncodeUnicodeTest, GivesExactResult) {
  codec_levels::AtEveryLevel(
      [] { EXPECT_EQ(UrlEncodeUnicode(GetParam().text), GetParam().result); });
}

// This form works on code units, so a surrogate pair becomes two escapes, and a space becomes
// "%u0020" instead of "+". U+0100 and U+0141 have low bytes 00 and 41; an encoder that looked at
// the low byte alone would take U+0141 for "A". In "%u0041" only the percent sign is escaped, as
// the rest is unreserved.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlEncodeUnicodeTest,
    testing::Values(
        EncodeCase{"Empty", u"", u""}, EncodeCase{"Letters", u"abc", u"abc"},
        EncodeCase{"Unreserved", u"@*-._", u"@*-._"}, EncodeCase{"Space", u"a b", u"a%u0020b"},
        EncodeCase{"Plus", u"A+B", u"A%u002BB"}, EncodeCase{"Percent", u"50%", u"50%u0025"},
        EncodeCase{"AlreadyEscaped", u"%u0041", u"%u0025u0041"},
        EncodeCase{"Slash", u"/", u"%u002F"}, EncodeCase{"LineFeed", u"\n", u"%u000A"},
        EncodeCase{"Nul", u"\0"sv, u"%u0000"}, EncodeCase{"NulInside", u"a\0b"sv, u"a%u0000b"},
        EncodeCase{"Tilde", u"~", u"%u007E"}, EncodeCase{"EWithAcute", u"\u00E9", u"%u00E9"},
        EncodeCase{"AWithMacron", u"\u0100", u"%u0100"},
        EncodeCase{"LWithStroke", u"\u0141", u"%u0141"},
        EncodeCase{"HiraganaA", u"\u3042", u"%u3042"},
        EncodeCase{"TwoKanji", u"\u65E5\u672C", u"%u65E5%u672C"},
        EncodeCase{"HalfWidthKatakanaA", u"\uFF71", u"%uFF71"},
        EncodeCase{"EmojiPair", u"\xD83D\xDE00", u"%uD83D%uDE00"}),
    test_support::CaseName());

// ---------------------------------------------------------------------------------------------
// Every ASCII code through every encoder. This suite, UrlDecodeBytes and LargeText run at every
// supported level.

CODEC_LEVEL_SUITE(EveryAsciiCode);
CODEC_LEVEL_SUITE(UrlDecodeBytes);
CODEC_LEVEL_SUITE(LargeText);

TEST_P(EveryAsciiCode, EachEncoderWritesCharacterPlusOrTriplet) {
  // One expected text serves three encoders because ASCII is the same single byte in UTF-8, code
  // page 932 and EUC-JP.
  for (char16_t c = 0; c < 0x80; ++c) {
    const std::u16string text(1, c);
    const std::u16string percent = codec_oracle::PercentEncodeBytes(std::string(1, char(c)));
    EXPECT_EQ(UrlEncodeUTF8(text), percent) << int(c);
    EXPECT_EQ(UrlEncodeSJIS(text), percent) << int(c);
    EXPECT_EQ(UrlEncodeEUC(text), percent) << int(c);
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    // The first two digits are fixed at 0 because c stays below 0x80: "~" (7E) gives "%u007E".
    const std::u16string escape = {u'%', u'u', u'0', u'0', kHex[c >> 4], kHex[c & 15]};
    EXPECT_EQ(UrlEncodeUnicode(text), codec_oracle::IsUnreserved(c) ? text : escape) << int(c);
  }
}

// ---------------------------------------------------------------------------------------------
// UrlDecode

struct DecodeCase {
  const char* name;
  std::u16string_view text;
  // Expected bytes in the notation of Bytes, for a non-empty text. An empty text belongs in a test
  // of its own, since the decoder then keeps the old contents that StoresExactBytes puts in the
  // array.
  const char* bytes;
};

class UrlDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(UrlDecodeTest, StoresExactBytes) {
  const std::vector<std::uint8_t> expected = ByteVector(GetParam().bytes);
  codec_levels::AtEveryLevel([&expected] {
    // Old contents that differ from the expected result show that the decoder replaces the array
    // instead of appending to it.
    std::vector<std::uint8_t> bytes = {0xAA, 0xBB};
    EXPECT_EQ(UrlDecode(GetParam().text, bytes), static_cast<std::int32_t>(expected.size()));
    EXPECT_EQ(bytes, expected);
  });
}

// One or two hexadecimal digits after "%" make a byte, so "%4G" gives 04 47; with no digit the
// percent sign stands for itself and reading goes on right after it, so "%%41" gives 25 41. Output
// is not decoded again: "%2541" gives the three characters "%41". A character whose legacy code
// takes two bytes is dropped, while half-width katakana, with a one-byte code, is kept as B1.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlDecodeTest,
    testing::Values(
        DecodeCase{"Letters", u"abc", "61 62 63"}, DecodeCase{"Plus", u"a+b", "61 20 62"},
        DecodeCase{"TwoEscapes", u"%41%42", "41 42"},
        DecodeCase{"LowerCaseUtf8", u"%e3%81%82", "E3 81 82"}, DecodeCase{"UpperFF", u"%FF", "FF"},
        DecodeCase{"LowerFF", u"%ff", "FF"},
        DecodeCase{"EscapedSpaceAndPlus", u"%20%2b+", "20 2B 20"},
        DecodeCase{"NoSecondDecoding", u"%2541", "25 34 31"},
        DecodeCase{"OneDigitAtEnd", u"%4", "04"}, DecodeCase{"OneDigitThenOther", u"%4G", "04 47"},
        DecodeCase{"OneDigitEach", u"%A%B", "0A 0B"},
        DecodeCase{"NonDigitThenDigit", u"%G4", "25 47 34"},
        DecodeCase{"NoDigits", u"%GG", "25 47 47"}, DecodeCase{"PercentAlone", u"%", "25"},
        DecodeCase{"TwoPercents", u"%%", "25 25"},
        DecodeCase{"PercentThenEscape", u"%%41", "25 41"},
        DecodeCase{"PercentAtEnd", u"a%", "61 25"},
        DecodeCase{"HundredPercent", u"100%", "31 30 30 25"},
        DecodeCase{"UnicodeFormNotRead", u"%u3042", "25 75 33 30 34 32"},
        DecodeCase{"BlankIsNoDigit", u"% 4", "25 20 34"}, DecodeCase{"NulEscape", u"%00", "00"},
        DecodeCase{"NulCharacter", u"a\0b"sv, "61 00 62"},
        DecodeCase{"FullWidthDigitIsNoDigit", u"%\uFF14\uFF11", "25"},
        DecodeCase{"HiraganaDropped", u"a\u3042b", "61 62"},
        DecodeCase{"FullWidthPercentDropped",
                   u"\uFF05"
                   u"41",
                   "34 31"},
        DecodeCase{"HalfWidthKatakana", u"\uFF71", "B1"},
        DecodeCase{"EscapedByte",
                   u"\xDCB1"
                   u"a",
                   "B1 61"}),
    test_support::CaseName());

// Returns 0 just like a text whose characters are all dropped, but here the array is kept and
// there it is emptied. A caller cannot tell the two apart from the count alone.
TEST_P(UrlDecodeBytes, EmptyTextLeavesArrayAsPassed) {
  std::vector<std::uint8_t> bytes = {1, 2, 3};
  EXPECT_EQ(UrlDecode(u"", bytes), 0);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_P(UrlDecodeBytes, TextWithoutBytesEmptiesArray) {
  std::vector<std::uint8_t> bytes = {1, 2, 3};
  EXPECT_EQ(UrlDecode(u"\u3042\u65E5", bytes), 0);
  EXPECT_TRUE(bytes.empty());
}

TEST_P(UrlDecodeBytes, ReplacesContentsInOldCapacity) {
  std::vector<std::uint8_t> bytes(100, 0xAA);
  // Taken before the call: the two result bytes fit in the capacity of 100, so an unchanged
  // pointer shows that the array was not reallocated.
  const std::uint8_t* storage = bytes.data();
  EXPECT_EQ(UrlDecode(u"%41b", bytes), 2);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x41, 0x62}));
  EXPECT_EQ(bytes.data(), storage);
}

// ASCII is decoded without the code page; it has to agree with it.
TEST_P(UrlDecodeBytes, AsciiAgreesWithLegacyCodePage) {
  for (char16_t c = 0; c < 0x80; ++c) {
    // These two have a meaning of their own in encoded text: "+" decodes to 20, not to its own
    // code 2B.
    if (c == u'%' || c == u'+') continue;
    std::vector<std::uint8_t> bytes;
    // ASSERT, because the next line reads bytes[0], which does not exist if nothing was stored.
    ASSERT_EQ(UrlDecode(std::u16string(1, c), bytes), 1);
    EXPECT_EQ(bytes[0], codepage::LegacyCode(std::u16string(1, c))) << int(c);
  }
}

// A surrogate pair converts as one character: at most one byte, and both units consumed.
TEST_P(UrlDecodeBytes, SurrogatePairIsOneCharacter) {
  const std::u16string_view pair = u"\xD83D\xDE00";
  const std::uint16_t code = codepage::LegacyCode(pair);
  std::vector<std::uint8_t> expected;
  // A code above FF needs two bytes and adds nothing to the output. The expectation is computed
  // from the code page, so the test holds whichever kind of code the pair gets.
  if (code <= 0xFF) expected.push_back(static_cast<std::uint8_t>(code));
  // The letter after the pair shows where decoding resumes: a decoder that consumed only the high
  // surrogate would go on to convert the low one by itself.
  expected.push_back('a');

  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(UrlDecode(u"\xD83D\xDE00"
                      u"a",
                      bytes),
            static_cast<std::int32_t>(expected.size()));
  EXPECT_EQ(bytes, expected);
}

TEST_P(UrlDecodeBytes, LoneSurrogatesConvertAlone) {
  // Covers a high surrogate before a letter, a pair in the wrong order and a high surrogate at the
  // end of the text. The sv suffix applies to the whole joined literal and gives the list elements
  // one common type.
  for (const std::u16string_view text : {u"\xD83D"
                                         u"a"sv,
                                         u"\xDE00\xD83D"sv, u"a\xD83D"sv}) {
    std::vector<std::uint8_t> expected;
    for (const char16_t unit : text) {
      // A view of exactly one unit, so the neighbouring units cannot influence the expected code.
      const std::uint16_t code = codepage::LegacyCode(std::u16string_view(&unit, 1));
      if (code <= 0xFF) expected.push_back(static_cast<std::uint8_t>(code));
    }
    std::vector<std::uint8_t> bytes;
    UrlDecode(text, bytes);
    EXPECT_EQ(bytes, expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Length limits: the shared check at each operation's exact boundary.

struct LimitCase {
  const char* name;
  // Output elements reserved for each counted input element; what is counted, units or bytes,
  // depends on the operation.
  std::size_t factor;
  std::size_t largest_count;
};

class BufferLengthTest : public testing::TestWithParam<LimitCase> {};

TEST_P(BufferLengthTest, AcceptsLargestCountAndRejectsNext) {
  const LimitCase& c = GetParam();
  EXPECT_EQ(modUrlEncode::internal::BufferLength(c.largest_count, c.factor, "op"),
            c.largest_count * c.factor);
  // Checks the table row: the accepted product must fit in a signed 32-bit length. For factor 9
  // the largest count gives 2'147'483'646, and one more would give 2'147'483'655.
  EXPECT_LE(c.largest_count * c.factor, std::size_t{2'147'483'647});
  EXPECT_THROW(modUrlEncode::internal::BufferLength(c.largest_count + 1, c.factor, "op"),
               std::length_error);
}

// Each count is 2'147'483'647 divided by the factor, rounded down. The Unicode row counts bytes,
// two per UTF-16 unit, so its 715'827'882 bytes are 357'913'941 units, the same boundary as in the
// EUC row.
INSTANTIATE_TEST_SUITE_P(Cases, BufferLengthTest,
                         testing::Values(LimitCase{"Utf8NineUnits", 9, 238'609'294},
                                         LimitCase{"SjisThreePerByte", 3, 715'827'882},
                                         LimitCase{"EucSixUnits", 6, 357'913'941},
                                         LimitCase{"UnicodeThreePerByte", 3, 715'827'882},
                                         LimitCase{"DecodeOnePerUnit", 1, 2'147'483'647}),
                         test_support::CaseName());

TEST(BufferLength, MessageNamesOperationAndLength) {
  try {
    modUrlEncode::internal::BufferLength(238'609'295, 9, "UrlEncodeUTF8");
    // Reached only if the call returns normally; without it a missing exception would let the test
    // pass.
    FAIL() << "no exception";
  } catch (const std::length_error& e) {
    EXPECT_NE(std::string(e.what()).find("UrlEncodeUTF8"), std::string::npos) << e.what();
    // The message must hold the input count in plain digits, not the product with the factor.
    EXPECT_NE(std::string(e.what()).find("238609295"), std::string::npos) << e.what();
  }
}

// A text just over an operation's limit, in reserved address space that is never touched: an
// operation that read or converted it before the check would fault, not fail.
using HugeText = test_support::ReservedText;

// UrlEncodeSJIS is absent because its limit counts legacy bytes, a number that is known only after
// the text has been converted. The blocks end the life of one huge text before the next is
// created.
TEST(LengthLimit, OperationsRejectTextOneUnitOverLimit) {
  {
    const HugeText huge(238'609'295);
    // Reserving this much address space can fail; stopping here keeps that apart from a failure of
    // the length check.
    ASSERT_TRUE(huge.ok());
    EXPECT_THROW(UrlEncodeUTF8(huge.text()), std::length_error);
  }
  {
    // One text serves both operations, since each needs up to six output units per input unit.
    const HugeText huge(357'913'942);
    ASSERT_TRUE(huge.ok());
    EXPECT_THROW(UrlEncodeEUC(huge.text()), std::length_error);
    EXPECT_THROW(UrlEncodeUnicode(huge.text()), std::length_error);
  }
  {
    const HugeText huge(std::size_t{2'147'483'648});
    ASSERT_TRUE(huge.ok());
    std::vector<std::uint8_t> bytes = {7};
    EXPECT_THROW(UrlDecode(huge.text(), bytes), std::length_error);
    // The length check comes before any change to the output, so a rejected call leaves the
    // caller's array as it was.
    EXPECT_EQ(bytes, std::vector<std::uint8_t>{7});
  }
}

// A text whose result buffer takes several megabytes (huge pages asked for) encodes as the
// repetition of its piece's encoding.
TEST_P(LargeText, EncodesLikeItsPieces) {
  // "a \u3042~" plus a surrogate pair, repeated: every kind of output in each piece.
  const std::u16string piece = u"a \u3042~\U0001F600\u65E5\uFF71.";
  // Only whole pieces are appended, so no surrogate pair is cut. A piece has 9 units, so the loop
  // stops at 44'445 pieces or 400'005 units. In UTF-8 form each piece takes 45 units, about 4 MB
  // of output in all.
  std::u16string large;
  while (large.size() < 400'000) large += piece;
  using Encoder = std::u16string (*)(std::u16string_view);
  for (const Encoder encode : {&modUrlEncode::UrlEncodeUTF8, &modUrlEncode::UrlEncodeSJIS,
                               &modUrlEncode::UrlEncodeEUC, &modUrlEncode::UrlEncodeUnicode}) {
    const std::u16string one = encode(piece);
    std::u16string expected;
    // The comparison by repetition works because a piece starts with "a" and ends with ".", so no
    // character or byte pair reaches across a seam. It also moves the same characters to many
    // different offsets in the input.
    for (std::size_t i = 0; i < large.size(); i += piece.size()) expected += one;
    EXPECT_EQ(encode(large), expected);
  }
}

}  // namespace
