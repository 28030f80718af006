/*
 * Checks the conversion of UTF-16 text into code page 932 where work in blocks could go wrong:
 * surrogates at shifting positions, and ASCII runs between other characters. The string that
 * ToLegacyBytes returns is the yardstick for its overload that fills a caller's buffer, and is
 * itself held against ReferenceCp932Bytes where that gives an answer. The random streams also go
 * the other way, through FromLegacyBytes and a LegacyDecoder fed in two chunks.
 */
#include "codepage/cp932.h"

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

#include "codepage/legacy_decoder.h"
#include "platform/charset.h"
#include "tests/support/case_name.h"
#include "tests/support/cp932_reference.h"
#include "tests/support/cp932_tokens.h"
#include "tests/support/hex.h"

namespace {

using test_support::PrintTo;

using codepage::MaxLegacyBytes;
using codepage::ToLegacyBytes;
using platform::InvalidBytes;
using test_support::Hex;

using test_support::ReferenceCp932Bytes;

// ---------------------------------------------------------------------------------------------
// Text into legacy bytes, whole and into a buffer

// ASCII, kanji, half-width katakana and an unmappable character, so that the text mixes every
// kind of code-page entry.
constexpr std::u16string_view kFiller = u"ab\u3042cd\u65E5\uFF71e\u0100fgh";

struct SurrogateCase {
  const char* name;
  std::u16string_view surrogates;
};

class SurrogatePositionTest : public testing::TestWithParam<SurrogateCase> {};

// Surrogates, which need their neighbour, at every position in and across the blocks that the
// conversion takes at a time.
TEST_P(SurrogatePositionTest, GiveWhatIconvGivesAtEveryPosition) {
  // The filler is 12 units long, so 25 copies make exactly 300. The tail taken below begins at 199
  // at the latest and so has its full 100 units in every round.
  std::u16string filler;
  while (filler.size() < 300) filler += kFiller;
  for (std::size_t at = 0; at < 200; ++at) {
    const std::u16string text =
        filler.substr(0, at) + std::u16string(GetParam().surrogates) + filler.substr(at, 100);
    const std::string expected = Hex(ToLegacyBytes(text));
    if (const auto reference = ReferenceCp932Bytes(text)) {
      ASSERT_EQ(expected, Hex(*reference)) << "at " << at;
    }
    std::vector<char> buffer(MaxLegacyBytes(text.size()));  // exactly the room promised
    const std::size_t length = ToLegacyBytes(text, buffer);
    ASSERT_EQ(Hex(std::string_view(buffer.data(), length)), expected) << "at " << at;
  }
}

// A high surrogate takes the low one after it before an escape is looked for: D800 DC80 and D83D
// DC81 are pairs, though DC80 and DC81 alone would stand for the bytes 80 and 81.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SurrogatePositionTest,
    testing::Values(SurrogateCase{"Pair", u"\U0001F600"},
                    SurrogateCase{"PairWhoseLowHalfLooksLikeAnEscape", u"\xD800\xDC80"},
                    SurrogateCase{"LoneHigh", u"\xD83D"}, SurrogateCase{"LoneLow", u"\xDE00"},
                    SurrogateCase{"Escapes", u"\xDC80\xDCFF\xDC82"},
                    SurrogateCase{"HighThenEscape", u"\xD83D\xDC81"}),
    test_support::CaseName());

// In the last text, five units give the five bytes 80, 3F, 3F, 81 40: the escape gives its byte,
// U+0100 and the pair one question mark each, and the ideographic space two bytes.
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
    if (const auto reference = ReferenceCp932Bytes(text)) {
      EXPECT_EQ(Hex(ToLegacyBytes(text)), Hex(*reference)) << Hex(text);
    }
  }
}

// Room is judged by the number of units, not by what they turn into: "abc" would fill three bytes
// but is refused five. The return value counts the bytes written, not the room.
TEST(ToLegacyBytesIntoBufferTest, RefusesABufferWithLessRoom) {
  std::vector<char> buffer(5);
  EXPECT_THROW(ToLegacyBytes(u"abc", buffer), std::length_error);
  EXPECT_EQ(ToLegacyBytes(u"ab", std::span<char>(buffer).first(4)), 2u);
}

// ---------------------------------------------------------------------------------------------
// ASCII runs, which the conversions take sixteen at a time, anywhere among characters

TEST(LegacyPiecesTest, AsciiRunsAnywhereConvertAsThePieces) {
  test_support::Prng prng(16);
  for (int round = 0; round < 5000; ++round) {
    std::u16string text;
    const std::string bytes = test_support::Cp932Stream(prng, &text, nullptr);
    ASSERT_EQ(Hex(codepage::FromLegacyBytes(bytes)), Hex(text)) << Hex(bytes);
    // This holds only for streams whose codes are written back as themselves. A code that
    // duplicates another would decode rightly and still fail here.
    ASSERT_EQ(Hex(ToLegacyBytes(text)), Hex(bytes)) << Hex(text);
    std::vector<char> room(MaxLegacyBytes(text.size()));
    ASSERT_EQ(Hex(std::string_view(room.data(), ToLegacyBytes(text, room))), Hex(bytes));
    // In two chunks cut anywhere, a character cut in two included.
    const std::size_t cut = prng.Below(static_cast<std::uint32_t>(bytes.size() + 1));
    codepage::LegacyDecoder decoder;
    std::u16string decoded;
    // With false, a lead byte at the cut is held back for the second call. Both calls append to
    // decoded.
    decoder.Decode(std::string_view(bytes).substr(0, cut), false, decoded);
    decoder.Decode(std::string_view(bytes).substr(cut), true, decoded);
    ASSERT_EQ(Hex(decoded), Hex(text)) << Hex(bytes) << " cut at " << cut;
  }
}

}  // namespace
