// The HTTP clients' shared rules, which call no system: URL reference resolution, the checks of
// a request, what a response's status and headers say, the deadline and the failures' wording.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/http/deadline.h"
#include "platform/http/failure.h"
#include "platform/http/request_checks.h"
#include "platform/http/response.h"
#include "platform/http/url_reference.h"
#include "tests/support/case_name.h"
#include "tests/support/failures.h"
#include "tests/support/http_test_limits.h"

namespace {

using test_support::PrintTo;

using namespace std::chrono_literals;
using test_support::ErrorOf;
namespace http = platform::http;

// Checks the rules by value: a row or literal goes into one function of platform::http, and the
// result or the exception's words are compared with the expected text. Most groups are a row
// struct, an empty fixture, one TEST_P body and its table, so a new case is usually just a new
// row. The tests share no state; those of the limits change a local copy of the constants. Time is
// the one outside input, so the deadline tests compare with bounds wherever the clock could move
// the result. Wide turns one char into one UTF-16 unit, which is right for ASCII only; rows with
// other text hold u"" literals instead.
std::u16string Wide(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// ---------------------------------------------------------------------------------------------
// URL references

// A reference and the URL it stands for; the target as RFC 3986 writes it, fragment included.
struct ReferenceCase {
  std::string name;
  std::string reference;
  // Written with its fragment, as in the RFC's list; the test cuts the fragment off before it
  // compares.
  std::string target;
};

// Serves two tables, Normal and Abnormal, which run through the same test body against the same
// base.
class ResolveExampleTest : public testing::TestWithParam<ReferenceCase> {};

// RFC 3986's examples, against its base. A request has no use for a fragment: the client drops
// it, so the target is compared without it.
TEST_P(ResolveExampleTest, GivesTheTargetWithoutItsFragment) {
  const std::string& target = GetParam().target;
  EXPECT_EQ(http::Resolve(u"http://a/b/c/d;p?q", Wide(GetParam().reference)),
            Wide(target.substr(0, target.find('#'))));
}

// A relative path replaces what follows the last slash of the base's path: "../g" becomes
// /b/c/../g and then /b/g. ";x" is an ordinary segment, so it replaces "d;p" too. "?y" keeps the
// path and changes the query, while an empty reference keeps both. "//g" keeps only the scheme,
// and no slash is added after the host.
INSTANTIATE_TEST_SUITE_P(
    Normal, ResolveExampleTest,
    testing::Values(ReferenceCase{"OtherScheme", "g:h", "g:h"},
                    ReferenceCase{"Segment", "g", "http://a/b/c/g"},
                    ReferenceCase{"DotSlashSegment", "./g", "http://a/b/c/g"},
                    ReferenceCase{"SegmentWithSlash", "g/", "http://a/b/c/g/"},
                    ReferenceCase{"AbsolutePath", "/g", "http://a/g"},
                    ReferenceCase{"NetworkPath", "//g", "http://g"},
                    ReferenceCase{"QueryOnly", "?y", "http://a/b/c/d;p?y"},
                    ReferenceCase{"SegmentAndQuery", "g?y", "http://a/b/c/g?y"},
                    ReferenceCase{"FragmentOnly", "#s", "http://a/b/c/d;p?q#s"},
                    ReferenceCase{"SegmentAndFragment", "g#s", "http://a/b/c/g#s"},
                    ReferenceCase{"SegmentQueryAndFragment", "g?y#s", "http://a/b/c/g?y#s"},
                    ReferenceCase{"ParameterOnly", ";x", "http://a/b/c/;x"},
                    ReferenceCase{"SegmentWithParameter", "g;x", "http://a/b/c/g;x"},
                    ReferenceCase{"ParameterQueryAndFragment", "g;x?y#s", "http://a/b/c/g;x?y#s"},
                    ReferenceCase{"Empty", "", "http://a/b/c/d;p?q"},
                    ReferenceCase{"Dot", ".", "http://a/b/c/"},
                    ReferenceCase{"DotSlash", "./", "http://a/b/c/"},
                    ReferenceCase{"DotDot", "..", "http://a/b/"},
                    ReferenceCase{"DotDotSlash", "../", "http://a/b/"},
                    ReferenceCase{"DotDotSegment", "../g", "http://a/b/g"},
                    ReferenceCase{"TwoDotDots", "../..", "http://a/"},
                    ReferenceCase{"TwoDotDotsSlash", "../../", "http://a/"},
                    ReferenceCase{"TwoDotDotsSegment", "../../g", "http://a/g"}),
    test_support::CaseName());

// A ".." with nothing left to remove is dropped: /b/c/../../../g ends as /g. Only a whole segment
// of one or two dots counts, so "g." and "..g" stay, and dots in a query are left alone. "http:g"
// has a scheme and is taken as absolute, even though the scheme is the base's own.
INSTANTIATE_TEST_SUITE_P(
    Abnormal, ResolveExampleTest,
    testing::Values(ReferenceCase{"ThreeDotDotsAboveTheRoot", "../../../g", "http://a/g"},
                    ReferenceCase{"FourDotDotsAboveTheRoot", "../../../../g", "http://a/g"},
                    ReferenceCase{"AbsolutePathWithDot", "/./g", "http://a/g"},
                    ReferenceCase{"AbsolutePathWithDotDot", "/../g", "http://a/g"},
                    ReferenceCase{"SegmentEndingInDot", "g.", "http://a/b/c/g."},
                    ReferenceCase{"SegmentStartingWithDot", ".g", "http://a/b/c/.g"},
                    ReferenceCase{"SegmentEndingInDotDot", "g..", "http://a/b/c/g.."},
                    ReferenceCase{"SegmentStartingWithDotDot", "..g", "http://a/b/c/..g"},
                    ReferenceCase{"DotThenDotDot", "./../g", "http://a/b/g"},
                    ReferenceCase{"TrailingDot", "./g/.", "http://a/b/c/g/"},
                    ReferenceCase{"InnerDot", "g/./h", "http://a/b/c/g/h"},
                    ReferenceCase{"InnerDotDot", "g/../h", "http://a/b/c/h"},
                    ReferenceCase{"ParameterThenDot", "g;x=1/./y", "http://a/b/c/g;x=1/y"},
                    ReferenceCase{"ParameterThenDotDot", "g;x=1/../y", "http://a/b/c/y"},
                    ReferenceCase{"DotInQuery", "g?y/./x", "http://a/b/c/g?y/./x"},
                    ReferenceCase{"DotDotInQuery", "g?y/../x", "http://a/b/c/g?y/../x"},
                    ReferenceCase{"DotInFragment", "g#s/./x", "http://a/b/c/g#s/./x"},
                    ReferenceCase{"DotDotInFragment", "g#s/../x", "http://a/b/c/g#s/../x"},
                    ReferenceCase{"SchemeOfTheBase", "http:g", "http:g"}),
    test_support::CaseName());

// What a redirect's Location meets beyond those examples: a base with a port and no path, a base
// with a fragment, and units that are not ASCII, which pass through as they are.
struct BaseCase {
  std::string name;
  // The fields are UTF-16 because some rows hold lone surrogates and other units that Wide could
  // not make from chars.
  std::u16string base;
  std::u16string reference;
  std::u16string target;
};

class ResolveTest : public testing::TestWithParam<BaseCase> {};

// The target is compared as it stands, so here it is Resolve itself that must drop the fragments,
// both the base's and the reference's.
TEST_P(ResolveTest, GivesTheTarget) {
  EXPECT_EQ(http::Resolve(GetParam().base, GetParam().reference), GetParam().target);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResolveTest,
    testing::Values(
        BaseCase{"BaseWithoutPath", u"http://h:8080", u"g", u"http://h:8080/g"},
        BaseCase{"BaseWithoutPathQueryOnly", u"http://h:8080", u"?y", u"http://h:8080?y"},
        BaseCase{"BaseWithQueryOnly", u"http://h?q", u"../g", u"http://h/g"},
        BaseCase{"BaseFragmentDropped", u"http://h/a#f", u"", u"http://h/a"},
        BaseCase{"BaseFragmentDroppedBeforeQuery", u"http://h/a?q#f", u"?y", u"http://h/a?y"},
        BaseCase{"HttpsNetworkPath", u"https://h/a", u"//k:1/b", u"https://k:1/b"},
        BaseCase{"UpperCaseSchemeTakenAsItStands", u"http://h/a", u"HTTP://k/b#f", u"HTTP://k/b"},
        BaseCase{"FileSchemeTakenAsItStands", u"http://h/a", u"file:///etc/passwd",
                 u"file:///etc/passwd"},
        BaseCase{"ColonAfterSlashIsPath", u"http://h/a/b", u"./c:d", u"http://h/a/c:d"},
        BaseCase{"ColonFirstIsPath", u"http://h/a/b", u":c", u"http://h/a/:c"},
        BaseCase{"NotAsciiPassesThrough", u"http://h/\u00e9/b", u"../\u3042/./c?\u00e9",
                 u"http://h/\u3042/c?\u00e9"},
        BaseCase{"LoneSurrogatePassesThrough", u"http://h/a", u"/\xd800/../\xdc00",
                 u"http://h/\xdc00"}),
    test_support::CaseName());

struct PathCase {
  std::string name;
  std::string path;
  std::string result;
};

class RemoveDotSegmentsTest : public testing::TestWithParam<PathCase> {};

// Calls the path step by itself, so that relative paths are covered too, which have no leading
// slash to stop a "..".
TEST_P(RemoveDotSegmentsTest, GivesThePathWithoutThem) {
  EXPECT_EQ(http::RemoveDotSegments(Wide(GetParam().path)), Wide(GetParam().result));
}

// In "/a/b/c/./../../g" the "." goes and the two ".." take c and b, which leaves /a/g. Empty
// segments are real ones: in "/a//.." the ".." takes the empty segment and not a, hence "/a/". A
// relative path that is nothing but "." or ".." becomes empty, and a leading "../" is dropped.
INSTANTIATE_TEST_SUITE_P(Table, RemoveDotSegmentsTest,
                         testing::Values(PathCase{"AbsolutePath", "/a/b/c/./../../g", "/a/g"},
                                         PathCase{"RelativePath", "mid/content=5/../6", "mid/6"},
                                         PathCase{"NoDots", "/a/b/", "/a/b/"},
                                         PathCase{"Empty", "", ""},
                                         PathCase{"DotDotAboveTheRoot", "/../../a", "/a"},
                                         PathCase{"EmptySegmentsKept", "/a//b/./", "/a//b/"},
                                         PathCase{"DotDotOfAnEmptySegment", "/a//..", "/a/"},
                                         PathCase{"OnlyDot", ".", ""},
                                         PathCase{"OnlyDotDot", "..", ""},
                                         PathCase{"LeadingDotDotSlash", "../a", "a"},
                                         PathCase{"ThreeDotsIsASegment", "/a/.../b", "/a/.../b"}),
                         test_support::CaseName());

struct SchemeCase {
  std::string name;
  std::string reference;
  // Empty when the reference has no scheme, and so is relative.
  std::string scheme;
};

class SchemeOfTest : public testing::TestWithParam<SchemeCase> {};

TEST_P(SchemeOfTest, IsThePartBeforeTheColon) {
  EXPECT_EQ(http::SchemeOf(Wide(GetParam().reference)), Wide(GetParam().scheme));
}

// The part before the first colon must start with a letter and go on with letters, digits, '+',
// '-' or '.'. A slash or '?' ahead of the colon ends the search, which keeps "a/b:c" and the port
// in "//a:1/b" from being read as schemes. The case of the scheme is not tested here.
INSTANTIATE_TEST_SUITE_P(
    Table, SchemeOfTest,
    testing::Values(SchemeCase{"Https", "https://a/b", "https"},
                    SchemeCase{"LettersDigitsAndMarks", "a1+-.:x", "a1+-."},
                    SchemeCase{"OneLetter", "g:h", "g"}, SchemeCase{"RelativePath", "a/b:c", ""},
                    SchemeCase{"DigitFirst", "1a:b", ""}, SchemeCase{"ColonFirst", ":a", ""},
                    SchemeCase{"NoColon", "abc", ""}, SchemeCase{"NetworkPath", "//a:1/b", ""},
                    SchemeCase{"QueryBeforeColon", "?a:b", ""}),
    test_support::CaseName());

// ---------------------------------------------------------------------------------------------
// The checks of a request

struct UrlTextCase {
  std::string name;
  std::u16string url;
  // Empty when the URL may be requested.
  std::string problem;
};

class UrlTextProblemTest : public testing::TestWithParam<UrlTextCase> {};

TEST_P(UrlTextProblemTest, NamesWhatIsWrong) {
  EXPECT_EQ(http::UrlTextProblem(GetParam().url), GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlTextProblemTest,
    testing::Values(UrlTextCase{"Http", u"http://twitter.localhost/name", ""},
                    UrlTextCase{"UpperCaseHttps", u"HTTPS://a/", ""},
                    UrlTextCase{"NoHostIsLeftToTheSystem", u"http://", ""},
                    UrlTextCase{"Space", u"http://twitter.localhost/with space", "not a valid URL"},
                    UrlTextCase{"Tab", u"http://a/\t", "not a valid URL"},
                    UrlTextCase{"Delete", u"http://a/\x7f", "not a valid URL"},
                    UrlTextCase{"SpaceBeforeTheScheme", u" http://a/", "not a valid URL"},
                    UrlTextCase{"NoScheme", u"twitter.localhost/name", "no scheme"},
                    UrlTextCase{"Empty", u"", "no scheme"},
                    UrlTextCase{"Ftp", u"ftp://127.0.0.1/x", "scheme ftp is not http or https"},
                    UrlTextCase{"File", u"file:///etc/passwd", "scheme file is not http or https"},
                    UrlTextCase{"SchemeNotAscii", u"h\u00e9://a/", "scheme ? is not http or https"},
                    UrlTextCase{"HostNotAscii", u"http://twitter\u65e5\u672c.localhost/a",
                                http::NonAsciiHostRefusal()},
                    UrlTextCase{"HostNotAsciiAfterAUser", u"http://u:p@\u00e9.localhost:80/",
                                http::NonAsciiHostRefusal()},
                    UrlTextCase{"UserNotAsciiIsNoHost", u"http://\u00e9:\u00e9@a/", ""},
                    UrlTextCase{"PathAndQueryNotAsciiAreNoHost", u"http://a/\u5c71?\u5c71#\u5c71@",
                                ""},
                    UrlTextCase{"IdnaFormIsAscii", u"http://xn--twitter-3u9kx42b.localhost/", ""}),
    test_support::CaseName());

struct HostCase {
  std::string name;
  std::string host;
  bool loopback;
};

class IsLoopbackNameTest : public testing::TestWithParam<HostCase> {};

// Hosts come both as chars and as UTF-16, and the two overloads must give the same answer for a
// name.
TEST_P(IsLoopbackNameTest, IsLocalhostOrANameUnderIt) {
  EXPECT_EQ(http::IsLoopbackName(GetParam().host), GetParam().loopback);
  EXPECT_EQ(http::IsLoopbackName(Wide(GetParam().host)), GetParam().loopback);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IsLoopbackNameTest,
    testing::Values(HostCase{"Localhost", "localhost", true},
                    HostCase{"UpperCase", "LOCALHOST", true},
                    HostCase{"RootLabel", "localhost.", true},
                    HostCase{"NameUnderIt", "twitter.localhost", true},
                    HostCase{"NameTwoLevelsUnderIt", "a.b.localhost", true},
                    HostCase{"MixedCaseWithRootLabel", "Twitter.LocalHost.", true},
                    HostCase{"EmptyLabelUnderIt", ".localhost", false},
                    HostCase{"TwoRootDots", "localhost..", false},
                    HostCase{"SuffixWithoutDot", "notlocalhost", false},
                    HostCase{"NameAboveIt", "localhost.com", false},
                    HostCase{"LoopbackAddress", "127.0.0.1", false}, HostCase{"Empty", "", false}),
    test_support::CaseName());

struct RequestUrlCase {
  std::string name;
  std::u16string url;
  std::string request_url;
};

class RequestUrlTest : public testing::TestWithParam<RequestUrlCase> {};

// UrlUtf8 gives an optional that is dereferenced unchecked, so a row's URL must be valid UTF-16
// without a NUL; the URLs that give nothing are in UrlUtf8Test.
TEST_P(RequestUrlTest, PercentEncodesWhatIsNotAscii) {
  EXPECT_EQ(http::RequestUrl(*http::UrlUtf8(GetParam().url)), GetParam().request_url);
}

// Encoding goes byte by byte over the UTF-8: U+5C71 is E5 B1 B1 and becomes %E5%B1%B1. ASCII stays
// as it is, including an escape already there, so "%7e" neither turns into "%257e" nor changes its
// case. A fragment is not cut off at this step.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestUrlTest,
    testing::Values(RequestUrlCase{"Ascii", u"http://a/b;c?d=e&f=%7e#g",
                                   "http://a/b;c?d=e&f=%7e#g"},
                    RequestUrlCase{"PathAndQuery", u"http://a/\u5c71\u7530?q=\u592a\u90ce",
                                   "http://a/%E5%B1%B1%E7%94%B0?q=%E5%A4%AA%E9%83%8E"},
                    RequestUrlCase{"TwoBytes", u"http://a/\u00e9", "http://a/%C3%A9"},
                    RequestUrlCase{"FourBytes", u"http://a/\U0001F600", "http://a/%F0%9F%98%80"},
                    RequestUrlCase{"UserName", u"http://\u00e9@a/", "http://%C3%A9@a/"},
                    RequestUrlCase{"AllHexDigitsInUpperCase", u"http://a/\u07ff\uabcd",
                                   "http://a/%DF%BF%EA%AF%8D"}),
    test_support::CaseName());

// A plain TEST beside the table of the same name: the table's suite is registered as
// Table/IsLoopbackNameTest, so the two do not clash. The second name ends in ".localhost" and is
// still refused, because a label under it is not ASCII.
TEST(IsLoopbackNameTest, AHostThatIsNotAsciiIsNone) {
  EXPECT_FALSE(http::IsLoopbackName(std::u16string_view(u"l\u00f6calhost")));
  EXPECT_FALSE(http::IsLoopbackName(std::u16string_view(u"\u0101.localhost")));
}

TEST(IsAllowedSchemeTest, IsHttpOrHttpsInAnyCase) {
  for (const std::string_view scheme : {"http", "https", "HTTP", "HtTpS"}) {
    EXPECT_TRUE(http::IsAllowedScheme(scheme)) << scheme;
  }
  // Near misses on both sides: a longer word, a trailing space and a missing first letter show
  // that the whole scheme is compared, not a prefix or a part.
  for (const std::string_view scheme : {"", "ftp", "file", "https2", "http ", "ttp"}) {
    EXPECT_FALSE(http::IsAllowedScheme(scheme)) << scheme;
  }
}

TEST(UrlUtf8Test, IsTheUrlInUtf8) {
  EXPECT_EQ(http::UrlUtf8(u"http://a/"), "http://a/");
  EXPECT_EQ(http::UrlUtf8(u"http://a/\u00e9"), "http://a/\xc3\xa9");
  // The literal is a surrogate pair in UTF-16. It must join into one sequence of four bytes, not
  // two of three bytes each.
  EXPECT_EQ(http::UrlUtf8(u"http://a/\U0001F600"), "http://a/\xf0\x9f\x98\x80");
}

// A surrogate counts only as a high one followed by a low one. The rows try a high one at the end,
// a low one alone and the two in the wrong order.
TEST(UrlUtf8Test, IsNothingForWhatNoUrlHolds) {
  EXPECT_EQ(http::UrlUtf8(u"http://a/\xd800"), std::nullopt);
  EXPECT_EQ(http::UrlUtf8(u"http://a/\xdc00x"), std::nullopt);
  EXPECT_EQ(http::UrlUtf8(u"http://a/\xdc00\xd800"), std::nullopt);
  EXPECT_EQ(http::UrlUtf8(std::u16string(u"http://a/\0b", 11)), std::nullopt);
}

TEST(CheckMethodTest, TakesGetAlone) {
  EXPECT_NO_THROW(http::CheckMethod(u"GET", "http://a/"));
  EXPECT_EQ(ErrorOf([] { http::CheckMethod(u"POST", "http://a/"); }),
            "cannot open http://a/: invalid method POST");
  // Methods are compared with their case, unlike schemes, so "get" is refused.
  EXPECT_EQ(ErrorOf([] { http::CheckMethod(u"get", "http://a/"); }),
            "cannot open http://a/: invalid method get");
}

// ---------------------------------------------------------------------------------------------
// Responses

TEST(ResponseStatusTest, RedirectsAndBodies) {
  for (const std::uint32_t status : {301u, 302u, 303u, 307u, 308u}) {
    EXPECT_TRUE(http::IsRedirect(status)) << status;
  }
  // 304 and the neighbours 300, 305, 306 and 309 are in the 3xx range or beside the accepted
  // codes, so a range check in place of the five values would fail here.
  for (const std::uint32_t status : {200u, 300u, 304u, 305u, 306u, 309u, 404u}) {
    EXPECT_FALSE(http::IsRedirect(status)) << status;
  }
  // Having a body is a separate question from being a redirect: 302 answers yes to both.
  for (const std::uint32_t status : {200u, 203u, 302u, 404u, 500u}) {
    EXPECT_TRUE(http::HasBody(status)) << status;
  }
  // HTTP gives 1xx, 204 and 304 no body. A status of 0 counts as none too, and 199 marks the edge
  // below 200.
  for (const std::uint32_t status : {0u, 100u, 199u, 204u, 304u}) {
    EXPECT_FALSE(http::HasBody(status)) << status;
  }
}

struct LengthCase {
  std::string name;
  std::string header;
  // nullopt stands for a value that is not a plain decimal number, which differs from a length of
  // 0.
  std::optional<std::uint64_t> length;
};

class ContentLengthTest : public testing::TestWithParam<LengthCase> {};

TEST_P(ContentLengthTest, IsTheNumberOrNothing) {
  EXPECT_EQ(http::ContentLength(GetParam().header), GetParam().length);
}

// The largest row is 2^64 - 1; one more must give nothing instead of wrapping round to 0. The
// value must be digits alone: spaces are not trimmed, signs are refused, and a digit outside ASCII
// (U+FF11 in UTF-8) is none. A list such as "12, 12" is refused even though its values agree, so
// equal headers have to be compared one by one.
INSTANTIATE_TEST_SUITE_P(
    Table, ContentLengthTest,
    testing::Values(
        LengthCase{"Zero", "0", 0}, LengthCase{"Number", "4096", 4096},
        LengthCase{"LeadingZeros", "007", 7},
        LengthCase{"Largest", "18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        LengthCase{"TooLarge", "18446744073709551616", std::nullopt},
        LengthCase{"Empty", "", std::nullopt}, LengthCase{"LeadingSpace", " 12", std::nullopt},
        LengthCase{"TrailingSpace", "12 ", std::nullopt},
        LengthCase{"Negative", "-1", std::nullopt}, LengthCase{"Plus", "+1", std::nullopt},
        LengthCase{"Exponent", "1e3", std::nullopt},
        LengthCase{"FullWidthDigit", "\xef\xbc\x91", std::nullopt},
        LengthCase{"TwoValues", "12, 12", std::nullopt}),
    test_support::CaseName());

struct CodingCase {
  std::string name;
  std::string header;
  bool chunked;
};

class EndsChunkedTest : public testing::TestWithParam<CodingCase> {};

// Only the last coding decides, since it is the outermost one and so says how the body's end is
// marked.
TEST_P(EndsChunkedTest, TakesTheLastCoding) {
  EXPECT_EQ(http::EndsChunked(GetParam().header), GetParam().chunked);
}

// Spaces and tabs around a coding are trimmed and its case is ignored, but the word must match
// whole: "chunkedx" and "chun ked" do not.
INSTANTIATE_TEST_SUITE_P(Table, EndsChunkedTest,
                         testing::Values(CodingCase{"Chunked", "chunked", true},
                                         CodingCase{"AnyCase", "Chunked", true},
                                         CodingCase{"SpacesAndTabsAround", " \tchunked\t ", true},
                                         CodingCase{"LastOfSeveral", "gzip, chunked", true},
                                         CodingCase{"NotLast", "chunked, gzip", false},
                                         CodingCase{"OtherCoding", "gzip", false},
                                         CodingCase{"Empty", "", false},
                                         CodingCase{"LongerWord", "chunkedx", false},
                                         CodingCase{"SpaceInside", "chun ked", false}),
                         test_support::CaseName());

// ---------------------------------------------------------------------------------------------
// The deadline

TEST(DeadlineTest, GivesTheTimeLeftAndCapsEachStep) {
  http::HttpLimits limits = test_support::kRoomyHttpLimits;
  limits.deadline = 1h;
  const http::Deadline deadline(limits);
  // Left() counts milliseconds, and an hour is 3,600,000 of them. The lower bound allows 100 s for
  // a slow machine between the two lines.
  EXPECT_GT(deadline.Left(), 3'500'000u);
  EXPECT_LE(deadline.Left(), 3'600'000u);
  // Cap gives the smaller of the step and the time left: 300 ms fits into the hour, while the 2 h
  // below are cut to what remains. A step of 0 stays 0 and does not throw while there is time
  // left.
  EXPECT_EQ(deadline.Cap(300ms), 300u);
  EXPECT_EQ(deadline.Cap(0ms), 0u);
  EXPECT_LE(deadline.Cap(2h), 3'600'000u);
  EXPECT_FALSE(deadline.Reached());
  EXPECT_EQ(deadline.Limits().deadline, 1h);
}

TEST(DeadlineTest, AFarDeadlineIsWhatThirtyTwoBitsHold) {
  http::HttpLimits limits = test_support::kRoomyHttpLimits;
  // A year is 31,536,000,000 ms, more than 32 bits hold (4,294,967,295). The result must stop at
  // that maximum, as a wrapped value would end the request far too early.
  limits.deadline = std::chrono::hours(24 * 365);
  EXPECT_EQ(http::Deadline(limits).Left(), std::numeric_limits<std::uint32_t>::max());
}

// With no time left, Left() and Cap() throw instead of returning 0, so a caller does not go on to
// wait with a timeout of 0.
TEST(DeadlineTest, ADeadlinePassedThrowsItsReason) {
  http::HttpLimits limits = test_support::kRoomyHttpLimits;
  limits.deadline = 0ms;
  const http::Deadline deadline(limits);
  EXPECT_TRUE(deadline.Reached());
  try {
    deadline.Left();
    // Without this line the test would pass when Left() returns normally, since the check of the
    // reason sits in the catch block.
    ADD_FAILURE() << "no exception";
  } catch (const http::TransferError& e) {
    EXPECT_EQ(e.reason, "no answer within the deadline of 0 s");
  }
  // Even a step that is short in itself throws once the deadline has passed.
  EXPECT_THROW(deadline.Cap(300ms), http::TransferError);
}

TEST(DeadlineTest, IsReachedAFewMillisecondsEarly) {
  // A system's timer that ends a little before the clock reaches the deadline is the deadline's.
  http::HttpLimits limits = test_support::kRoomyHttpLimits;
  // The object is made with 10 ms still to go and must already count as reached, so the margin has
  // to cover about that much.
  limits.deadline = 10ms;
  EXPECT_TRUE(http::Deadline(limits).Reached());
}

TEST(DeadlineTest, TheRunsEndCutsARequestShortWithItsOwnReason) {
  http::HttpLimits limits = test_support::kRoomyHttpLimits;
  limits.deadline = 1h;
  // This value supplies the wording only; the time at which the run ends is the constructor's
  // second argument. That is why `passed`, whose end lies 1 ms in the past, still speaks of 300
  // ms.
  limits.run_deadline = 300ms;
  // The earlier of the two ends holds: 300 ms from now against the request's own hour. The reason
  // follows the end that was chosen.
  const http::Deadline soon(limits, http::Deadline::Clock::now() + 300ms);
  EXPECT_LE(soon.Left(), 300u);
  EXPECT_LE(soon.Cap(2h), 300u);
  EXPECT_EQ(soon.Reason(), "no answer within the run's deadline of 300 ms for all its requests");
  const http::Deadline passed(limits, http::Deadline::Clock::now() - 1ms);
  EXPECT_TRUE(passed.Reached());
  try {
    passed.Left();
    ADD_FAILURE() << "no exception";
  } catch (const http::TransferError& e) {
    EXPECT_EQ(e.reason, "no answer within the run's deadline of 300 ms for all its requests");
  }
  // A run's end after the request's own deadline leaves the request its own.
  const http::Deadline later(limits, http::Deadline::Clock::now() + 2h);
  // The run's end is 2 h away and the request's own deadline 1 h, so the time left and the reason
  // are both the request's.
  EXPECT_GT(later.Left(), 3'500'000u);
  EXPECT_LE(later.Left(), 3'600'000u);
  EXPECT_EQ(later.Reason(), "no answer within the deadline of 3600 s");
}

TEST(DeadlineTest, TheRunEndsItsDeadlineFromNowOrNever) {
  http::HttpLimits limits = test_support::kRoomyHttpLimits;
  // Without a run deadline the end is the clock's largest time point, which is later than any
  // request's own deadline and so is never the one chosen.
  EXPECT_EQ(http::RunEnd(limits), http::Deadline::Clock::time_point::max());
  limits.run_deadline = 1h;
  // One reading of the clock before the call and one after it enclose the result, so the test
  // holds however long the call takes.
  const auto before = http::Deadline::Clock::now();
  const auto end = http::RunEnd(limits);
  EXPECT_GE(end, before + 1h);
  EXPECT_LE(end, http::Deadline::Clock::now() + 1h);
  // A request of a client that has no run deadline keeps its own.
  EXPECT_EQ(
      http::Deadline(test_support::kRoomyHttpLimits, http::RunEnd(test_support::kRoomyHttpLimits))
          .Reason(),
      "no answer within the deadline of 120 s");
}

// ---------------------------------------------------------------------------------------------
// Wording

TEST(HttpLimitsReasonTest, NameTheLimits) {
  EXPECT_EQ(http::DeadlineReason(test_support::kRoomyHttpLimits),
            "no answer within the deadline of 120 s");
  // 32 MiB is 32 * 1024 * 1024 = 33554432 bytes. The larger unit is added in brackets only when
  // the limit is a whole number of them, so 1000 bytes below stand alone.
  EXPECT_EQ(http::BodyLimitReason(test_support::kRoomyHttpLimits),
            "the body is larger than the limit of 33554432 bytes (32 MiB)");
  EXPECT_EQ(http::BodyLimitReason(test_support::kTightHttpLimits),
            "the body is larger than the limit of 4096 bytes (4 KiB)");
  http::HttpLimits limits = test_support::kTightHttpLimits;
  // 1500 ms is no whole number of seconds and is given in ms, where 120 s and 30 s are given in
  // seconds.
  limits.deadline = 1500ms;
  limits.max_body_bytes = 1000;
  EXPECT_EQ(http::DeadlineReason(limits), "no answer within the deadline of 1500 ms");
  EXPECT_EQ(http::BodyLimitReason(limits), "the body is larger than the limit of 1000 bytes");
  EXPECT_EQ(http::StallReason(test_support::kRoomyHttpLimits), "the transfer stalled for 30 s");
  limits.stall = 250ms;
  EXPECT_EQ(http::StallReason(limits), "the transfer stalled for 250 ms");
  EXPECT_EQ(http::RedirectLimitReason(), "more than 10 redirects");
  EXPECT_EQ(http::RedirectRefusal("no host"), "redirected to a URL that is refused: no host");
}

TEST(HttpFailureWordingTest, NamesTheUrlQuoted) {
  EXPECT_EQ(http::OpenError("ftp://a/", http::SchemeRefusal("ftp")),
            "cannot open ftp://a/: scheme ftp is not http or https");
  // The newline in the URL comes out as a backslash and an n, which keeps the message on one line.
  EXPECT_EQ(http::FetchError("http://a/\n", "timed out"), "cannot fetch http://a/\\n: timed out");
  // The URL has 9 + 400 = 409 characters. The message counts 109 as left out, so the first 300 are
  // shown.
  const std::string long_url = "http://a/" + std::string(400, 'x');
  EXPECT_TRUE(http::FetchError(long_url, "r").ends_with("... (109 more bytes): r"))
      << http::FetchError(long_url, "r");
}

TEST(HttpFailureWordingTest, LibraryErrorsByTheirOwnName) {
  constexpr http::ErrorName kNames[] = {{12029, "cannot connect"}, {12002, "timed out"}};
  EXPECT_EQ(http::LibraryErrorReason("WinHTTP", 12029, kNames),
            "WinHTTP error 12029 (cannot connect)");
  EXPECT_EQ(http::LibraryErrorReason("WinHTTP", 12002, kNames), "WinHTTP error 12002 (timed out)");
  // A code that is not in the table is given by its number alone.
  EXPECT_EQ(http::LibraryErrorReason("WinHTTP", 1, kNames), "WinHTTP error 1");
  // The code is unsigned: 2^32 - 1 must not be printed as -1. An empty table of names is allowed.
  EXPECT_EQ(http::LibraryErrorReason("WinHTTP", 4294967295u, {}), "WinHTTP error 4294967295");
}

}  // namespace
