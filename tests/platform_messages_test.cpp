#include "platform/messages.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace {

struct QuoteCase {
  const char* name;
  std::string text;
  std::string quoted;
};

void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

class QuotedTest : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuotedTest, StaysOnOneLineAndShort) {
  EXPECT_EQ(platform::Quoted(GetParam().text), GetParam().quoted);
}

const std::string kLong = std::string(299, 'a') + "\xE3\x81\x82" + "tail";

INSTANTIATE_TEST_SUITE_P(
    Table, QuotedTest,
    testing::Values(
        QuoteCase{"Plain", "http://twitter.com/a", "http://twitter.com/a"},
        QuoteCase{"LineEnds", "a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
        QuoteCase{"NulAndOtherControls", std::string("a\0b\x1b\x7f", 5), "a\\x00b\\x1B\\x7F"},
        QuoteCase{"Utf8KeptAsIs", "\xE3\x81\x82", "\xE3\x81\x82"},
        QuoteCase{"ExactlyTheLimit", std::string(300, 'x'), std::string(300, 'x')},
        QuoteCase{"OverTheLimit", std::string(301, 'x'),
                  std::string(300, 'x') + "... (1 more bytes)"},
        // The cut falls inside a three-byte character, which goes whole.
        QuoteCase{"CutBeforeACharacter", kLong, std::string(299, 'a') + "... (7 more bytes)"}),
    [](const testing::TestParamInfo<QuoteCase>& info) { return std::string(info.param.name); });

TEST(PathMessageTest, NamesWhatAndWhy) {
  EXPECT_EQ(platform::PathMessage("cannot write", "dir/out.txt", "File too large"),
            "cannot write dir/out.txt: File too large");
}

}  // namespace
