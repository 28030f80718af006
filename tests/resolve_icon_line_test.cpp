#include "page_refresh/refresh_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "page_refresh/built_in_values.h"
#include "tests/support/case_name.h"
#include "tests/support/failures.h"
#include "tests/support/prng.h"
#include "tests/support/temp_dir.h"
#include "tests/url_encode_oracle.h"
#include "url_encode/url_encode.h"

namespace basPelorin {
namespace {

using test_support::PrintTo;

using ::testing::HasSubstr;

// What the fake client saw, shared with the test after the slot owns the client.
struct Traffic {
  std::vector<std::u16string> opened;  // "METHOD URL" per Open
  int sends = 0;
  int clients_created = 0;
};

class FakeHttpClient : public platform::HttpClient {
 public:
  FakeHttpClient(Traffic& traffic, std::u16string body, bool fail_send)
      : traffic_(traffic), body_(std::move(body)), fail_send_(fail_send) {}

  void Open(std::u16string_view method, std::u16string_view url) override {
    traffic_.opened.push_back(std::u16string(method) + u" " + std::u16string(url));
  }
  void Send() override {
    ++traffic_.sends;
    if (fail_send_) throw std::runtime_error("cannot fetch the page: Couldn't connect to server");
  }
  std::u16string ResponseText() const override { return body_; }
  int ResponseStatus() const override { return 200; }

 private:
  Traffic& traffic_;
  std::u16string body_;
  bool fail_send_;
};

class ResolveIconLineTest : public ::testing::Test {
 protected:
  // A slot whose client answers every request with body.
  HttpClientSlot SlotAnswering(std::u16string body, bool fail_send = false) {
    // The slot keeps this factory and calls it when a client is first needed, so body and
    // fail_send are captured by value. It also captures the fixture, which the slot must not
    // outlive.
    return HttpClientSlot([this, body, fail_send] {
      ++traffic_.clients_created;
      return std::make_unique<FakeHttpClient>(traffic_, body, fail_send);
    });
  }

  std::u16string Resolve(std::u16string_view line, std::u16string body) {
    HttpClientSlot slot = SlotAnswering(std::move(body));
    return ResolveIconLine(line, slot).text;
  }

  Traffic traffic_;
};

constexpr std::u16string_view kExampleLine =
    u"Example User [[http://twitter.com/example_user]] $twitter_icon$";
// The "=" of the id stands before the anchor and does not count; the one after src is the first
// that follows it. The parentheses in the file name are there to be percent-encoded.
constexpr std::u16string_view kExamplePage =
    u"<html><body><img id=\"profile-image\" "
    u"src=\"http://a0.twimg.com/twitter_production/profile_images/123/icon(1)_bigger.png\" "
    u"width=\"73\"></body></html>";

// Shows the whole path: the quotes go, the address is cut at the space before width, and "(1)"
// becomes "%281%29". The colon and the slashes stay plain because the encoded prefix and each
// "%2F" are turned back after encoding.
TEST_F(ResolveIconLineTest, WorkedExample) {
  EXPECT_EQ(Resolve(kExampleLine, std::u16string(kExamplePage)),
            u"Example User [[http://twitter.com/example_user]] "
            u"http://a0.twimg.com/twitter_production/profile_images/123/"
            u"icon%281%29_bigger.png,nolink,73x73");
  EXPECT_EQ(traffic_.opened, std::vector<std::u16string>{u"GET http://twitter.com/example_user"});
  EXPECT_EQ(traffic_.sends, 1);
}

// The two constants are separate values that have to agree. If one were changed alone, the encoded
// prefix would no longer be found in an encoded address, and its colon would stay as "%3A".
TEST_F(ResolveIconLineTest, EncodedImageUrlPrefixIsWhatTheEncoderMakesOfThePlainOne) {
  EXPECT_EQ(modUrlEncode::UrlEncodeUTF8(kImageUrlPrefix), kEncodedImageUrlPrefix);
}

TEST_F(ResolveIconLineTest, LinesWithoutTheMarkerPassUntouchedWithoutARequest) {
  HttpClientSlot slot = SlotAnswering(std::u16string(kExamplePage));
  // A byte of the template that was no CP932 text arrives as a lone surrogate.
  const std::u16string escaped_byte = std::u16string(u"\u65e5\u672c\u00a0 ") + char16_t{0xDC81};
  for (const std::u16string_view line : std::initializer_list<std::u16string_view>{
           u"",
           u"Example User [[http://twitter.com/example_user]]",
           u"Example User [[http://twitter.com/example_user]] $TWITTER_ICON$",
           u"$twitter_icon",
           std::u16string_view(escaped_byte),
       }) {
    const ResolvedLine resolved = ResolveIconLine(line, slot);
    EXPECT_EQ(resolved.text, line);
    EXPECT_FALSE(resolved.marker.has_value());
  }
  EXPECT_FALSE(slot.HasClient());
  EXPECT_EQ(traffic_.clients_created, 0);
}

TEST_F(ResolveIconLineTest, OneClientServesEveryMarkerLine) {
  HttpClientSlot slot = SlotAnswering(std::u16string(kExamplePage));
  ResolveIconLine(kExampleLine, slot);
  ResolveIconLine(kExampleLine, slot);
  EXPECT_EQ(traffic_.clients_created, 1);
  EXPECT_EQ(traffic_.sends, 2);  // no cache: the same link is fetched again
}

// A marker may stand before the link as well as after it. The page needs the space before ">",
// since an address without a space after it is a failure.
TEST_F(ResolveIconLineTest, EveryMarkerGetsTheSameReferenceFromOneRequest) {
  EXPECT_EQ(Resolve(u"$twitter_icon$ [[http://twitter.com/a]] $twitter_icon$",
                    u"<img id=profile-image src=http://x/y.png >"),
            u"http%3A//x/y.png,nolink,73x73 [[http://twitter.com/a]] "
            u"http%3A//x/y.png,nolink,73x73");
  EXPECT_EQ(traffic_.sends, 1);
}

// The "]]" at the start closes nothing, because the end of a link is looked for after its
// beginning. The empty page leaves the line as it was, so just the opened address is checked.
TEST_F(ResolveIconLineTest, TheLeftmostProfileLinkIsFetched) {
  Resolve(u"]] [[http://twitter.com/first]] [[http://twitter.com/second]] $twitter_icon$", u"");
  EXPECT_EQ(traffic_.opened, std::vector<std::u16string>{u"GET http://twitter.com/first"});
}

// Nothing in the link is encoded or decoded on its way to the client: the space, the non-ASCII
// letter and "%41" all arrive as written.
TEST_F(ResolveIconLineTest, TheProfileLinkIsTakenAsItStands) {
  Resolve(u"$twitter_icon$ [[http://twitter.com/a b\u3042?x=%41]]", u"");
  EXPECT_EQ(traffic_.opened,
            std::vector<std::u16string>{u"GET http://twitter.com/a b\u3042?x=%41"});
}

// How the image address is cut out of the page and normalised. The line is always
// "[[http://twitter.com/a]] $twitter_icon$"; the case gives the page and what the marker becomes.
struct AddressCase {
  const char* name;
  std::u16string_view page;
  std::u16string_view reference;  // empty: the line comes back unchanged
};

class ImageAddressTest : public ResolveIconLineTest,
                         public ::testing::WithParamInterface<AddressCase> {};

TEST_P(ImageAddressTest, MarkerBecomesTheImageReference) {
  constexpr std::u16string_view kLine = u"[[http://twitter.com/a]] $twitter_icon$";
  const AddressCase& c = GetParam();
  // An empty reference stands for an unchanged line. It cannot be confused with an empty address,
  // whose reference is still ",nolink,73x73".
  const std::u16string expected = c.reference.empty()
                                      ? std::u16string(kLine)
                                      : u"[[http://twitter.com/a]] " + std::u16string(c.reference);
  EXPECT_EQ(Resolve(kLine, std::u16string(c.page)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ImageAddressTest,
    ::testing::Values(
        AddressCase{"NoAnchor", u"<html>not found</html>", u""}, AddressCase{"EmptyBody", u"", u""},
        AddressCase{"AnchorInCapitals",
                    u"<img id=\"Profile-Image\" src=\"http://a0.twimg.com/x.png\" >", u""},
        AddressCase{"NoValueStartAfterTheAnchor", u"profile-image and nothing else ", u""},
        AddressCase{"SpaceRightAfterTheValueStart", u"profile-image= src", u",nolink,73x73"},
        AddressCase{"DoubleQuotesRemovedSingleQuotesKept",
                    u"<img id='profile-image' src='http://a0.twimg.com/"
                    u"twitter_production/profile_images/1/a.png' />",
                    u"%27http://a0.twimg.com/twitter_production/profile_images/1/"
                    u"a.png%27,nolink,73x73"},
        AddressCase{"QuotesInsideTheAnchorAndTheAddressAreTakenOut",
                    u"<img id=\"profile-\"image\" src=\"http://a0.twimg.com/twitter_production/"
                    u"profile_images/1/a\"\".png\" width=\"73\">",
                    u"http://a0.twimg.com/twitter_production/profile_images/1/"
                    u"a.png,nolink,73x73"},
        AddressCase{"TabAndLineBreakBeforeTheSpaceBelongToTheAddress",
                    u"profile-image src=\"http://a0.twimg.com/twitter_production/"
                    u"profile_images/1/a.png\"\twidth=73\nheight=73 alt",
                    u"http://a0.twimg.com/twitter_production/profile_images/1/"
                    u"a.png%09width%3D73%0Aheight%3D73,nolink,73x73"},
        AddressCase{"OtherImageHostKeepsTheEncodedColon",
                    u"profile-image src=https://pbs.example.org/p/a_normal.jpg x",
                    u"https%3A//pbs.example.org/p/a_normal.jpg,nolink,73x73"},
        AddressCase{"OnlyTheFirstAnchorAndEqualsCount",
                    u"x=1 profile-image id=a=b c profile-image src=z ", u"a%3Db,nolink,73x73"},
        AddressCase{"NonAsciiAsUtf8Triplets",
                    u"profile-image src=http://a0.twimg.com/twitter_production/"
                    u"profile_images/\u3042~%.png ",
                    u"http://a0.twimg.com/twitter_production/profile_images/"
                    u"%E3%81%82%7E%25.png,nolink,73x73"}),
    test_support::CaseName());

// The page read the plain way: every double quote taken out of the whole page first, then the
// address after the first "=" that follows the first "profile-image", up to the next space.
struct PlainReading {
  bool fails = false;                     // an address without a space after it
  std::optional<std::u16string> address;  // none: no anchor, or no "=" after it
};
PlainReading ReadPlainly(std::u16string page) {
  PlainReading reading;
  // Taking the quotes out first is what joins an anchor such as profile-"image, so it has to
  // happen before the search.
  std::erase(page, u'"');
  const std::size_t anchor = page.find(u"profile-image");
  if (anchor == page.npos) return reading;
  // The anchor holds no "=", so a search from its start finds the same one as a search from its
  // end.
  const std::size_t equals = page.find(u'=', anchor);
  if (equals == page.npos) return reading;
  // The search includes the character right after "=", so an address may be empty.
  const std::size_t space = page.find(u' ', equals + 1);
  if (space == page.npos) {
    reading.fails = true;
    return reading;
  }
  // For "profile-image= src" equals is 13 and space is 14, so the length is 0. The optional then
  // holds an empty string, which is not the same as holding none: the marker is still replaced.
  reading.address = page.substr(equals + 1, space - equals - 1);
  return reading;
}

std::u16string ReplacedAll(std::u16string text, std::u16string_view key,
                           std::u16string_view replacement) {
  // The search goes on behind the inserted text, so a replacement that contains the key is not
  // replaced again. The key must not be empty, as it would be found at each position and the loop
  // would not end.
  for (std::size_t at = text.find(key); at != text.npos;
       at = text.find(key, at + replacement.size())) {
    text.replace(at, key.size(), replacement);
  }
  return text;
}

// What the wiki shows of an address, from the codec's reference encoder.
std::u16string ExpectedReference(std::u16string_view address) {
  // The order matters. The encoded prefix is looked for while the slashes are still "%2F"; once
  // they were plain it would no longer match.
  std::u16string encoded = codec_oracle::PercentEncodeBytes(codec_oracle::ReferenceUtf8(address));
  encoded = ReplacedAll(encoded, kEncodedImageUrlPrefix, kImageUrlPrefix);
  return ReplacedAll(encoded, u"%2F", u"/") + u",nolink,73x73";
}

// A page of pieces of the anchor, quotes, "=", spaces and other text, so that anchors are whole,
// cut, doubled, broken by quotes anywhere (which still join them) and followed or not by "=" and
// a space, with quotes inside and around the address.
std::u16string QuotedPage(test_support::Prng& prng) {
  static constexpr std::u16string_view kPieces[] = {
      u"profile-image",
      u"profile-",
      u"image",
      u"p",
      u"\"",
      u"\"\"",
      u"=",
      u" ",
      u"x",
      u"\u3042",
      u"/",
      u"src",
      u"profile-imag",
      u"e",
  };
  std::u16string page;
  // The number of pieces may be 0, which gives an empty page.
  for (std::size_t n = prng.Below(24); n != 0; --n) {
    std::u16string_view piece = kPieces[prng.Below(std::size(kPieces))];
    // Half of the whole anchors are broken on purpose; by chance alone, pieces that join into one
    // across a quote would be rare.
    if (piece == u"profile-image" && prng.Below(2) == 0) {
      // the anchor with a quote put into it somewhere
      const std::size_t cut = 1 + prng.Below(static_cast<std::uint32_t>(piece.size() - 1));
      page.append(piece.substr(0, cut)).append(u"\"").append(piece.substr(cut));
      continue;
    }
    page += piece;
  }
  return page;
}

TEST_F(ResolveIconLineTest, TheAddressIsReadAsFromThePageWithItsQuotesTakenOut) {
  constexpr std::u16string_view kLine = u"[[http://twitter.com/a]] $twitter_icon$";
  test_support::Prng prng(5);
  int addresses = 0;
  int quoted_anchors = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::u16string page = QuotedPage(prng);
    const PlainReading expected = ReadPlainly(page);
    HttpClientSlot slot = SlotAnswering(page);
    if (expected.fails) {
      EXPECT_THROW(ResolveIconLine(kLine, slot), std::runtime_error)
          << codec_oracle::ReferenceUtf8(page);
      continue;
    }
    const std::u16string line = ResolveIconLine(kLine, slot).text;
    if (!expected.address) {
      ASSERT_EQ(line, kLine) << codec_oracle::ReferenceUtf8(page);
      continue;
    }
    ++addresses;
    if (page.find(u"profile-image") == page.npos) ++quoted_anchors;
    ASSERT_EQ(line, u"[[http://twitter.com/a]] " + ExpectedReference(*expected.address))
        << codec_oracle::ReferenceUtf8(page);
  }
  // The pages are varied enough to find addresses, also behind anchors that quotes broke.
  EXPECT_GT(addresses, 1000);
  EXPECT_GT(quoted_anchors, 100);
}

TEST_F(ResolveIconLineTest, FailuresNameWhatFailed) {
  struct Case {
    std::u16string_view line;
    std::u16string body;
    bool fail_send;
    const char* message;
  };
  // In the second case the "]]" stands before the link and cannot close it, so the message takes
  // the link up to the end of the line. The last two pages have an anchor and "=" but no space
  // after them: once with an address that runs to the end of the page, once with nothing at all.
  const Case cases[] = {
      {u"Example User $twitter_icon$", u"", false, "no profile link starting with"},
      {u"]] $twitter_icon$ [[http://twitter.com/a", u"", false,
       "profile link http://twitter.com/a has no closing"},
      {u"[[http://twitter.com/a]] $twitter_icon$", u"", true, "Couldn't connect"},
      {u"[[http://twitter.com/a]] $twitter_icon$", u"profile-image src=\"http://x/y.png\"", false,
       "profile page http://twitter.com/a"},
      {u"[[http://twitter.com/a]] $twitter_icon$", u"profile-image=", false, "has no end"},
  };
  for (const Case& c : cases) {
    HttpClientSlot slot = SlotAnswering(c.body, c.fail_send);
    try {
      ResolveIconLine(c.line, slot);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "no failure for: " << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

// A link is outside text: whatever it holds, the message stays on one line, keeps its reason
// and does not grow with the link.
TEST_F(ResolveIconLineTest, FailuresQuoteTheLinkOnOneLine) {
  struct Case {
    std::u16string line;
    const char* message;
  };
  // The first line holds a zero character, so its length is passed in; std::size also counts the
  // terminator, hence the - 1. In the second case the link is 19 + 5000 = 5019 characters, of
  // which 300 are shown and 4719 are counted as more.
  const Case cases[] = {
      {std::u16string(u"]] $twitter_icon$ [[http://twitter.com/a\0b\nc",
                      std::size(u"]] $twitter_icon$ [[http://twitter.com/a\0b\nc") - 1),
       "profile link http://twitter.com/a\\x00b\\nc has no closing"},
      {u"$twitter_icon$ [[http://twitter.com/" + std::u16string(5000, u'x'),
       "xxx... (4719 more bytes) has no closing"},
  };
  for (const Case& c : cases) {
    HttpClientSlot slot = SlotAnswering(u"");
    try {
      ResolveIconLine(c.line, slot);
      ADD_FAILURE() << "no failure for: " << c.message;
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_THAT(message, HasSubstr(c.message));
      // The length 3 keeps the zero character in the set that is searched for.
      EXPECT_EQ(message.find_first_of(std::string("\n\r\0", 3)), std::string::npos) << message;
      // Leaves room for the 300 characters of the link and the words around them, but not for a
      // message that grows with the link.
      EXPECT_LT(message.size(), 400u);
    }
  }
}

TEST_F(ResolveIconLineTest, AClientThatCannotBeCreatedIsAFailure) {
  // The factory returns a null pointer instead of throwing, and the resolver has to turn that into
  // a failure of its own.
  HttpClientSlot slot([] { return std::unique_ptr<platform::HttpClient>(); });
  EXPECT_THROW(ResolveIconLine(kExampleLine, slot), std::runtime_error);
}

// ---------------------------------------------------------------------------------------------
// What profile pages may put into the page text

using test_support::ErrorOf;

// A page whose image address is `address`, ended by a space.
std::u16string PageWithAddress(std::u16string_view address) {
  // The closing quote is taken out with the others, and the space before width ends the address. A
  // space within address would therefore cut it short, and a double quote would vanish from it.
  return u"<img id=\"profile-image\" src=\"" + std::u16string(address) + u"\" width=\"73\">";
}

struct AddressLengthCase {
  const char* name;
  std::size_t tildes;   // the address: this many "~"
  const char* message;  // nullptr: the reference, each "~" as "%7E", replaces the marker
};

class AddressLengthTest : public ResolveIconLineTest,
                          public ::testing::WithParamInterface<AddressLengthCase> {};

TEST_P(AddressLengthTest, AnAddressIsRefusedBeyondItsBound) {
  const AddressLengthCase& c = GetParam();
  const std::u16string page = PageWithAddress(std::u16string(c.tildes, u'~'));
  if (c.message == nullptr) {
    // The bound applies to the address before encoding: 8192 "~" are accepted although the
    // reference made of them has 24576 characters before its options.
    std::u16string reference;
    for (std::size_t i = 0; i < c.tildes; ++i) reference += u"%7E";
    EXPECT_EQ(Resolve(kExampleLine, page),
              u"Example User [[http://twitter.com/example_user]] " + reference + u",nolink,73x73");
    return;
  }
  const std::string message = ErrorOf([&] { Resolve(kExampleLine, page); });
  // The failure names the page it came from, ahead of the reason.
  EXPECT_THAT(message, HasSubstr("profile page http://twitter.com/example_user: "));
  EXPECT_THAT(message, HasSubstr(c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, AddressLengthTest,
    ::testing::Values(AddressLengthCase{"AtTheBound", 8192, nullptr},
                      AddressLengthCase{"OneOverTheBound", 8193,
                                        "the profile image address is 8193 characters long; an "
                                        "image address may have at most 8192"},
                      AddressLengthCase{"ThirtyTwoMebibytes", std::size_t{32} << 20,
                                        "the profile image address is 33554432 characters long"}),
    test_support::CaseName());

// "xyz,nolink,73x73" is two characters longer than the marker it replaces: three markers add 6.
TEST_F(ResolveIconLineTest, ALineGrowsNoMoreThanItIsAllowed) {
  constexpr std::u16string_view kLine =
      u"$twitter_icon$ [[http://twitter.com/a]] $twitter_icon$$twitter_icon$";
  HttpClientSlot slot = SlotAnswering(PageWithAddress(u"xyz"));
  EXPECT_EQ(ResolveIconLine(kLine, slot, 6).text,
            u"xyz,nolink,73x73 [[http://twitter.com/a]] xyz,nolink,73x73xyz,nolink,73x73");
  const std::string message = ErrorOf([&] { ResolveIconLine(kLine, slot, 5); });
  EXPECT_THAT(message, HasSubstr("profile page http://twitter.com/a: the image references would "
                                 "add 6 characters to the page text, more than the 5 left of the "
                                 "16777216 that the marker lines may add in all"));
  // A reference shorter than the marker needs nothing of what is left.
  HttpClientSlot short_slot = SlotAnswering(PageWithAddress(u""));
  EXPECT_EQ(ResolveIconLine(u"[[http://twitter.com/a]] $twitter_icon$", short_slot, 0).text,
            u"[[http://twitter.com/a]] ,nolink,73x73");
}

class RefreshedPageTextTest : public ResolveIconLineTest {
 protected:
  std::filesystem::path Template(std::string_view bytes) {
    // The name is the same for each call, so a test works with one template at a time.
    const std::filesystem::path path = dir_ / "template.txt";
    test_support::WriteBytes(path, bytes);
    return path;
  }
  test_support::TempDir dir_;
};

TEST_F(RefreshedPageTextTest, EachLineIsResolvedAndEndsInCrLf) {
  HttpClientSlot slot = SlotAnswering(PageWithAddress(u"http://x/y.png"));
  // The template has three kinds of line end: CR LF, a lone CR, and none after the last line. All
  // of them come out as CR LF.
  EXPECT_EQ(RefreshedPageText(Template("a\r\n[[http://twitter.com/a]] $twitter_icon$\rb"), slot),
            u"a\r\n[[http://twitter.com/a]] http%3A//x/y.png,nolink,73x73\r\nb\r\n");
}

// Every reference is 8192 "%7E" and the options, 24575 characters longer than its marker; a
// line of 100 markers adds 2457500. Six lines add 14745000, and the seventh would go past the
// 16777216 that all marker lines may add, with 2032216 left.
TEST_F(RefreshedPageTextTest, TheMarkerLinesTogetherAddNoMoreThanTheBound) {
  std::string line = "[[http://twitter.com/a]]";
  for (int i = 0; i < 100; ++i) line += " $twitter_icon$";
  std::string bytes;
  for (int i = 0; i < 10; ++i) bytes += line + "\r\n";
  const std::filesystem::path path = Template(bytes);
  HttpClientSlot slot = SlotAnswering(PageWithAddress(std::u16string(8192, u'~')));

  const std::string message = ErrorOf([&] { RefreshedPageText(path, slot); });

  EXPECT_THAT(message, HasSubstr("resolving line 7 of " + path.string() +
                                 ": profile page http://twitter.com/a: "
                                 "the image references would add 2457500 characters to the page "
                                 "text, more than the 2032216 left of the 16777216"));
  EXPECT_EQ(traffic_.sends, 7);
}

// A client that runs out of memory while it receives the page.
class OutOfMemoryClient : public platform::HttpClient {
 public:
  void Open(std::u16string_view, std::u16string_view) override {}
  void Send() override { throw std::bad_alloc(); }
  std::u16string ResponseText() const override { return u""; }
  int ResponseStatus() const override { return 0; }
};

TEST_F(RefreshedPageTextTest, RunningOutOfMemoryInALineSaysSoWithTheLine) {
  const std::filesystem::path path =
      Template("plain\r\n[[http://twitter.com/a]] $twitter_icon$\r\n");
  HttpClientSlot slot([] { return std::make_unique<OutOfMemoryClient>(); });
  const std::string message = ErrorOf([&] { RefreshedPageText(path, slot); });
  EXPECT_EQ(message, "resolving line 2 of " + path.string() + ": out of memory");
}

}  // namespace
}  // namespace basPelorin
