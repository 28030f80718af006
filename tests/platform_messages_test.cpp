#include "platform/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>

#include "codepage/utf16.h"
#include "platform/charset.h"
#include "tests/support/case_name.h"
#include "tests/support/hex.h"

namespace {

using test_support::PrintTo;

struct QuoteCase {
  const char* name;
  std::string text;
  std::string quoted;
};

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
        QuoteCase{"CutBeforeACharacter", kLong, std::string(299, 'a') + "... (7 more bytes)"},
        // Passwords: the user name stays, the password is "***".
        QuoteCase{"PasswordHidden", "http://twitter:secret@twitter.localhost/a?b=c",
                  "http://twitter:***@twitter.localhost/a?b=c"},
        QuoteCase{"PasswordHoldingAnAtSign", "https://u:p@ss@host:8080/",
                  "https://u:***@host:8080/"},
        QuoteCase{"PasswordOfEveryUrlInALine", "<a href=\"http://a:one@h/\">x</a> https://b:two@i",
                  "<a href=\"http://a:***@h/\">x</a> https://b:***@i"},
        QuoteCase{"PasswordOfAUrlRightAfterAnother", "http://ahttp://u:pw@h/",
                  "http://ahttp://u:***@h/"},
        QuoteCase{"UserWithoutPasswordKept", "http://twitter@host/", "http://twitter@host/"},
        QuoteCase{"EmptyPasswordKept", "http://twitter:@host/", "http://twitter:@host/"},
        QuoteCase{"AtSignAfterTheHostIsNoUser", "http://host/a:b@c?d:e@f#g:h@i",
                  "http://host/a:b@c?d:e@f#g:h@i"},
        // Every character but "/", "?" and "#" belongs to the authority, as URL parsers read it.
        QuoteCase{"PasswordHoldingACaret", "http://u:a^b@h/", "http://u:***@h/"},
        QuoteCase{"PasswordHoldingABar", "http://u:a|b@h/", "http://u:***@h/"},
        QuoteCase{"PasswordHoldingAQuote", "http://u:a\"b@h/", "http://u:***@h/"},
        QuoteCase{"PasswordHoldingBraces", "http://u:a{b}c@h/", "http://u:***@h/"},
        QuoteCase{"PasswordHoldingAngleBrackets", "http://u:a<b>c@h/", "http://u:***@h/"},
        QuoteCase{"PasswordHoldingABackslash", "http://u:a\\b@h/", "http://u:***@h/"},
        QuoteCase{"PasswordHoldingABackquote", "http://u:a`b@h/", "http://u:***@h/"},
        QuoteCase{"PasswordHoldingSpaceAndControls", "http://u:a b\tc\x01@h/", "http://u:***@h/"},
        QuoteCase{"PasswordHoldingAColon", "http://u:a:b@h/", "http://u:***@h/"},
        QuoteCase{"PasswordHoldingNonAscii", "http://u:\xE3\x81\x82\x82@h/", "http://u:***@h/"},
        QuoteCase{"PasswordBeforeTheCut", "http://u:" + std::string(400, 'p') + "@h/",
                  "http://u:***@h/"},
        // Bytes that are no UTF-8, escaped one by one.
        QuoteCase{"ShiftJisBytes", "a\x82\xA0z", "a\\x82\\xA0z"},
        QuoteCase{"LoneContinuationByte", "\x80", "\\x80"},
        QuoteCase{"CutSequence", "\xE3\x81", "\\xE3\\x81"},
        QuoteCase{"CutSequenceBeforeAscii", "\xE3\x81z", "\\xE3\\x81z"},
        QuoteCase{"OverlongSlash", "\xC0\xAF", "\\xC0\\xAF"},
        QuoteCase{"OverlongThreeBytes", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        QuoteCase{"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        QuoteCase{"AboveUnicode", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        QuoteCase{"InvalidLeadBytes", "\xF5\xFF\xFE", "\\xF5\\xFF\\xFE"},
        QuoteCase{"FourByteCharacterKept", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        QuoteCase{"LastCharacterKept", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        // C1 controls are valid UTF-8 but no text: NEL ends a line, CSI starts a terminal command.
        QuoteCase{"C1Controls",
                  "a\xC2\x85"
                  "b\xC2\x9B"
                  "c\xC2\xA0",
                  "a\\u0085b\\u009Bc\xC2\xA0"}),
    test_support::CaseName());

// Every text of up to two bytes, and every three-byte one of a few final bytes, comes out as
// valid UTF-8, by the system's own decoder.
TEST(EscapeControlsTest, AnyBytesComeOutAsValidUtf8) {
  const auto expect_valid = [](const std::string& bytes) {
    const std::string escaped = platform::EscapeControls(bytes);
    const std::u16string text =
        platform::DecodeText(escaped, "UTF-8", platform::InvalidBytes::kEscape);
    EXPECT_TRUE(std::none_of(text.begin(), text.end(), codepage::IsByteEscape))
        << test_support::Hex(bytes) << " gave " << test_support::Hex(escaped);
  };
  for (unsigned first = 0; first < 0x100; ++first) {
    expect_valid(std::string(1, static_cast<char>(first)));
    for (unsigned second = 0; second < 0x100; ++second) {
      const std::string two{static_cast<char>(first), static_cast<char>(second)};
      expect_valid(two);
      for (const char third : {'\x00', 'a', '\x80', '\xBF', '\xC0', '\xFF'}) {
        expect_valid(two + third);
      }
    }
  }
}

TEST(PathMessageTest, NamesWhatAndWhy) {
  EXPECT_EQ(platform::PathMessage("cannot write", "dir/out.txt", "File too large"),
            "cannot write dir/out.txt: File too large");
}

}  // namespace
