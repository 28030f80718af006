#include "platform/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/failures.h"
#include "tests/support/http_client_headers.h"
#include "tests/support/http_test_limits.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/resolver_guard.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::PrintTo;

using test_support::ErrorOf;

std::u16string Wide(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The bytes of text in UTF-16 or UTF-32 (each unit 2 or 4 bytes, in the byte order given), with
// no byte order mark.
std::string Units(std::u16string_view text, std::size_t unit_bytes, bool big_endian) {
  std::string bytes;
  for (const char16_t c : text) {
    for (std::size_t k = 0; k < unit_bytes; ++k) {
      const std::size_t shift = 8 * (big_endian ? unit_bytes - 1 - k : k);
      bytes += shift < 16 ? static_cast<char>((c >> shift) & 0xFF) : '\0';
    }
  }
  return bytes;
}
std::string Utf16Le(std::u16string_view text) { return Units(text, 2, false); }
std::string Utf16Be(std::u16string_view text) { return Units(text, 2, true); }
std::string Utf32Le(std::u16string_view text) { return Units(text, 4, false); }
std::string Utf32Be(std::u16string_view text) { return Units(text, 4, true); }

class HttpClientTest : public testing::Test {
 protected:
  std::u16string Get(const std::string& url) { return Get(Wide(url)); }
  std::u16string Get(const std::u16string& url) {
    client_->Open(u"GET", url);
    client_->Send();
    return client_->ResponseText();
  }

  loopback::HttpServer server_;
  std::unique_ptr<platform::HttpClient> client_ =
      platform::CreateHttpClient(test_support::kRoomyHttpLimits);
};

// ---------------------------------------------------------------------------------------------
// The body and the status come back whatever the status.

struct StatusCase {
  std::string name;
  int status;
  std::string body;
};

class ResponseStatusTest : public HttpClientTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(ResponseStatusTest, BodyIsReturnedWhateverTheStatus) {
  server_.Route("/page", {.status = GetParam().status, .body = GetParam().body});
  EXPECT_EQ(Get(server_.Url("/page")), Wide(GetParam().body));
  EXPECT_EQ(client_->ResponseStatus(), GetParam().status);
  EXPECT_EQ(server_.RequestCount("/page"), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, ResponseStatusTest,
                         testing::Values(StatusCase{"Ok", 200, "<img id=profile-image>"},
                                         StatusCase{"NotFound", 404, "<html>Sorry</html>"},
                                         StatusCase{"ServerError", 500, "<h1>Over capacity</h1>"},
                                         StatusCase{"EmptyBody", 200, ""}),
                         test_support::CaseName());

TEST_F(HttpClientTest, SendsOnlyTheSystemClientsOwnHeadersOverOneKeptAliveConnection) {
  server_.Route("/a", {.body = "first"});
  server_.Route("/b", {.body = "second"});
  EXPECT_EQ(Get(server_.Url("/a", "twitter.localhost")), u"first");
  EXPECT_EQ(Get(server_.Url("/b", "twitter.localhost")), u"second");
  EXPECT_EQ(server_.ConnectionCount(), 1);
  const std::vector<loopback::Request> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].request_line, "GET /a HTTP/1.1");
  EXPECT_EQ(requests[1].request_line, "GET /b HTTP/1.1");
  EXPECT_EQ(requests[1].connection, requests[0].connection);
  EXPECT_EQ(requests[1].Header("Host"), "twitter.localhost:" + std::to_string(server_.Port()));
  const auto own_headers = test_support::HttpClientOwnHeaders();
  std::set<std::string> expected_names{"Host"};
  for (const auto& [name, value] : own_headers) expected_names.insert(name);
  for (const loopback::Request& request : requests) {
    std::set<std::string> names;
    for (const auto& header : request.headers) names.insert(header.first);
    EXPECT_EQ(names, expected_names) << request.request_line;
    for (const auto& [name, value] : own_headers) EXPECT_EQ(request.Header(name), value) << name;
    EXPECT_FALSE(request.Header("User-Agent").has_value());
  }
}

TEST_F(HttpClientTest, SameClientWorksAgainAfterAFailedTransfer) {
  server_.Route("/cut", {.body = "0123456789", .cut_body = true});
  server_.Route("/good", {.body = "fine"});
  EXPECT_NE(ErrorOf([&] { Get(server_.Url("/cut")); }), "");
  EXPECT_EQ(client_->ResponseStatus(), 0);  // no response to tell of
  EXPECT_EQ(Get(server_.Url("/good")), u"fine");
  EXPECT_EQ(client_->ResponseStatus(), 200);
}

// ---------------------------------------------------------------------------------------------
// The body is decoded by the charset of its Content-Type.

struct CharsetCase {
  std::string name;
  std::string content_type;
  std::string body;
  std::u16string text;
};

class ResponseCharsetTest : public HttpClientTest,
                            public testing::WithParamInterface<CharsetCase> {};

TEST_P(ResponseCharsetTest, DecodesByContentTypeCharset) {
  server_.Route("/page", {.content_type = GetParam().content_type, .body = GetParam().body});
  EXPECT_EQ(Get(server_.Url("/page")), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResponseCharsetTest,
    testing::Values(
        CharsetCase{"ShiftJis", "text/html; charset=Shift_JIS", "\x82\xa0=\x8a\xbf",
                    u"\u3042=\u6f22"},
        CharsetCase{"ShiftJisVendorRow", "text/html; charset=shift-jis", "\x87\x40", u"\u2460"},
        CharsetCase{"SjisQuotedNoSpace", "text/html;charset=\"SJIS\"", "\x83\x5c", u"\u30bd"},
        CharsetCase{"Windows31j", "text/html; CHARSET=windows-31j", "\xb1", u"\uff71"},
        CharsetCase{"Cp932", "text/html; charset=CP932", "\x82\xa0", u"\u3042"},
        CharsetCase{"XSjis", "text/html; charset=x-sjis", "\x82\xa0", u"\u3042"},
        CharsetCase{"EucJp", "text/html; charset=EUC-JP", "\xa4\xa2\xb4\xc1", u"\u3042\u6f22"},
        CharsetCase{"EucJpVendorRow", "text/html; charset=x-euc-jp", "\xad\xa1", u"\u2460"},
        CharsetCase{"Utf8", "text/html; charset=UTF-8", "\xe3\x81\x82", u"\u3042"},
        CharsetCase{"Utf8WithoutHyphen", "text/html; charset=utf8", "\xe3\x81\x82", u"\u3042"},
        CharsetCase{"NoCharsetIsUtf8", "text/html", "\xe3\x81\x82", u"\u3042"},
        CharsetCase{"NoContentTypeIsUtf8", "", "\xe3\x81\x82", u"\u3042"},
        CharsetCase{"Utf8InvalidByteReplaced", "text/html; charset=utf-8",
                    "a\xff"
                    "b",
                    u"a\ufffd"
                    "b"},
        // A lead byte without its trail byte; 0x80 alone is no test of this, since the systems'
        // code pages read it differently.
        CharsetCase{"ShiftJisInvalidTrailByteReplaced", "text/html; charset=Shift_JIS", "a\x82 b",
                    u"a\ufffd b"},
        CharsetCase{"ShiftJisCutCharacterReplaced", "text/html; charset=Shift_JIS", "a\x82",
                    u"a\ufffd"},
        CharsetCase{"Iso88591", "text/html; charset=iso-8859-1", "\xe9\xff", u"\u00e9\u00ff"},
        CharsetCase{"Utf16Le", "text/html; charset=UTF-16LE", std::string("<\0B0", 4), u"<\u3042"},
        CharsetCase{"Utf16Be", "text/html; charset=utf-16be", std::string("\0<0B", 4), u"<\u3042"},
        CharsetCase{"UnknownCharsetIsUtf8", "text/html; charset=x-no-such-charset", "\xe3\x81\x82",
                    u"\u3042"},
        CharsetCase{"CharsetWithIconvOptionIsUtf8", "text/html; charset=ISO-8859-1//IGNORE",
                    "\xe3\x81\x82", u"\u3042"}),
    test_support::CaseName());

// A byte order mark holds for its own response alone: an unmarked body after a big-endian one
// reads little-endian.
TEST_F(HttpClientTest, AByteOrderMarkHoldsForItsOwnResponseAlone) {
  server_.Route("/big", {.content_type = "text/html; charset=UTF-16",
                         .body = "\xFE\xFF" + Utf16Be(u"<\u3042")});
  server_.Route("/plain",
                {.content_type = "text/html; charset=UTF-16", .body = Utf16Le(u">\u3044")});
  server_.Route("/big32", {.content_type = "text/html; charset=UTF-32",
                           .body = std::string("\0\0\xFE\xFF", 4) + Utf32Be(u"<\u3042")});
  server_.Route("/plain32",
                {.content_type = "text/html; charset=UTF-32", .body = Utf32Le(u">\u3044")});
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Get(server_.Url("/big")), u"<\u3042");
    EXPECT_EQ(Get(server_.Url("/plain")), u">\u3044");
    EXPECT_EQ(Get(server_.Url("/big32")), u"<\u3042");
    EXPECT_EQ(Get(server_.Url("/plain32")), u">\u3044");
  }
}

// An invalid code unit, before the image address or inside it, is one U+FFFD, and the units
// after it are read in step: the address comes out whole.
constexpr std::u16string_view kPageHead = u"<img class=";
constexpr std::u16string_view kPageAnchor = u"profile-image src=/i/a";
constexpr std::u16string_view kPageTail = u"b.png alt=x>";

std::u16string PageText(std::u16string_view before, std::u16string_view inside) {
  return std::u16string(kPageHead) + std::u16string(before) + std::u16string(kPageAnchor) +
         std::u16string(inside) + std::u16string(kPageTail);
}

// The page in charset `encode` with the raw bytes `before` and `inside` put in.
std::string PageBytes(std::string (*encode)(std::u16string_view), std::string_view mark,
                      std::string_view before, std::string_view inside) {
  return std::string(mark) + encode(kPageHead) + std::string(before) + encode(kPageAnchor) +
         std::string(inside) + encode(kPageTail);
}

constexpr std::u16string_view kBad = u"\ufffd";

CharsetCase InStep(std::string name, std::string content_type,
                   std::string (*encode)(std::u16string_view), std::string_view mark,
                   std::string_view invalid_unit, bool inside) {
  const std::string_view none;
  return CharsetCase{
      std::move(name), std::move(content_type),
      PageBytes(encode, mark, inside ? none : invalid_unit, inside ? invalid_unit : none),
      PageText(inside ? u"" : kBad, inside ? kBad : u"")};
}

std::string Utf8(std::u16string_view text) { return std::string(text.begin(), text.end()); }

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    InvalidUnit, ResponseCharsetTest,
    testing::Values(
        InStep("Utf16LeLoneLowSurrogateBefore", "text/html; charset=UTF-16LE", Utf16Le, "",
               "\x00\xdc"sv, false),
        InStep("Utf16LeLoneLowSurrogateInside", "text/html; charset=UTF-16LE", Utf16Le, "",
               "\x00\xdc"sv, true),
        InStep("Utf16LeHighSurrogateWithoutLowBefore", "text/html; charset=UTF-16LE", Utf16Le, "",
               "\x3d\xd8"sv, false),
        InStep("Utf16BeLoneLowSurrogateBefore", "text/html; charset=UTF-16BE", Utf16Be, "",
               "\xdc\x00"sv, false),
        InStep("Utf16BeHighSurrogateWithoutLowInside", "text/html; charset=UTF-16BE", Utf16Be, "",
               "\xd8\x3d"sv, true),
        InStep("Utf16LittleEndianMarkBefore", "text/html; charset=UTF-16", Utf16Le, "\xff\xfe"sv,
               "\x00\xdc"sv, false),
        InStep("Utf16BigEndianMarkInside", "text/html; charset=utf-16", Utf16Be, "\xfe\xff"sv,
               "\xdc\x00"sv, true),
        InStep("Utf32LeAboveUnicodeBefore", "text/html; charset=UTF-32LE", Utf32Le, "",
               "\x00\x00\x11\x00"sv, false),
        InStep("Utf32LeSurrogateInside", "text/html; charset=UTF-32LE", Utf32Le, "",
               "\x00\xdc\x00\x00"sv, true),
        InStep("Utf32BeAboveUnicodeBefore", "text/html; charset=UTF-32BE", Utf32Be, "",
               "\x00\x11\x00\x00"sv, false),
        InStep("Utf32BeSurrogateInside", "text/html; charset=UTF-32BE", Utf32Be, "",
               "\x00\x00\xd8\x00"sv, true),
        InStep("Utf32LittleEndianMarkBefore", "text/html; charset=UTF-32", Utf32Le,
               "\xff\xfe\x00\x00"sv, "\xff\xff\xff\xff"sv, false),
        InStep("Utf32BigEndianMarkInside", "text/html; charset=utf-32", Utf32Be,
               "\x00\x00\xfe\xff"sv, "\x00\x00\xdf\xff"sv, true),
        InStep("Utf8InvalidByteBefore", "text/html; charset=UTF-8", Utf8, "", "\xff"sv, false),
        InStep("Utf8InvalidByteInside", "text/html; charset=UTF-8", Utf8, "", "\xc0"sv, true),
        CharsetCase{"Utf16LeCutLastUnit", "text/html; charset=UTF-16LE", Utf16Le(u"ab") + "c",
                    u"ab\ufffd"},
        CharsetCase{"Utf32BeCutLastUnit", "text/html; charset=UTF-32BE",
                    Utf32Be(u"ab") + std::string("\0\0", 2), u"ab\ufffd"},
        CharsetCase{"Utf32LeOutsideTheBasicPlane", "text/html; charset=UTF-32LE",
                    std::string("\x00\xf6\x01\x00", 4) + Utf32Le(u"a"), u"\U0001F600a"}),
    test_support::CaseName());

// ---------------------------------------------------------------------------------------------
// Redirects

TEST_F(HttpClientTest, FollowsRedirects) {
  server_.Route("/old", {.status = 301, .location = "/moved"});
  server_.Route("/moved", {.status = 302, .location = server_.Url("/new", "twitter.localhost")});
  server_.Route("/new", {.status = 201, .body = "here"});
  EXPECT_EQ(Get(server_.Url("/old")), u"here");
  EXPECT_EQ(client_->ResponseStatus(), 201);  // the last response's
  EXPECT_EQ(server_.RequestCount(), 3);
}

// A Location header relative to the URL that gave it: where the next request goes.
struct LocationCase {
  std::string name;
  std::string location;  // "PORT" stands for the server's port
  std::string target;    // what the server is asked for next
  std::string host;      // the Host header of that request, "PORT" for the port
};

std::string WithPort(std::string text, std::uint16_t port) {
  if (const std::size_t at = text.find("PORT"); at != std::string::npos) {
    text.replace(at, 4, std::to_string(port));
  }
  return text;
}

class RedirectLocationTest : public HttpClientTest,
                             public testing::WithParamInterface<LocationCase> {};

TEST_P(RedirectLocationTest, IsResolvedAgainstTheCurrentUrl) {
  const std::string location = WithPort(GetParam().location, server_.Port());
  server_.SetFallback([location](const loopback::Request& request) {
    if (request.target == "/dir/old?x=1") {
      return loopback::Response{.status = 302, .location = location};
    }
    return loopback::Response{.body = "at " + request.target};
  });
  EXPECT_EQ(Get(server_.Url("/dir/old?x=1", "twitter.localhost")), Wide("at " + GetParam().target));
  const std::vector<loopback::Request> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Header("Host"), WithPort(GetParam().host, server_.Port()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RedirectLocationTest,
    testing::Values(
        LocationCase{"AbsolutePath", "/new", "/new", "twitter.localhost:PORT"},
        LocationCase{"RelativePath", "new?y=2", "/dir/new?y=2", "twitter.localhost:PORT"},
        LocationCase{"DotSegments", "./a/../../new", "/new", "twitter.localhost:PORT"},
        LocationCase{"QueryOnly", "?y=2", "/dir/old?y=2", "twitter.localhost:PORT"},
        LocationCase{"FragmentDropped", "/new#part", "/new", "twitter.localhost:PORT"},
        LocationCase{"NetworkPath", "//localhost:PORT/new", "/new", "localhost:PORT"},
        LocationCase{"AbsoluteUrl", "HTTP://127.0.0.1:PORT/new", "/new", "127.0.0.1:PORT"}),
    test_support::CaseName());

TEST_F(HttpClientTest, RedirectToLocalFileIsRefused) {
  const test_support::TempDir dir;
  test_support::WriteBytes(dir / "secret.txt", "secret");
  server_.Route("/evil", {.status = 302, .location = "file://" + (dir / "secret.txt").string()});
  const std::string url = server_.Url("/evil");
  const std::string message = ErrorOf([&] { Get(url); });
  EXPECT_TRUE(message.starts_with("cannot fetch " + url + ": ")) << message;
  EXPECT_EQ(client_->ResponseText().find(u"secret"), std::u16string::npos);
}

TEST_F(HttpClientTest, EndlessRedirectsStopAfterTen) {
  server_.Route("/loop", {.status = 302, .location = "/loop"});
  const std::string url = server_.Url("/loop");
  const std::string message = ErrorOf([&] { Get(url); });
  EXPECT_TRUE(message.starts_with("cannot fetch " + url + ": ")) << message;
  EXPECT_EQ(server_.RequestCount("/loop"), 11);  // the request and ten redirects
}

// ---------------------------------------------------------------------------------------------
// Loopback names: the loopback address, with or without the root label's dot, never looked up.

struct LoopbackNameCase {
  std::string name;
  std::string host;
};

class LoopbackNameTest : public HttpClientTest,
                         public testing::WithParamInterface<LoopbackNameCase> {};

TEST_P(LoopbackNameTest, IsReachedWithoutALookUp) {
  const std::string host = GetParam().host;
  test_support::ForgetLookUps();
  server_.Route("/page", {.body = "here"});
  server_.Route("/redirect", {.status = 302, .location = server_.Url("/page", host)});
  EXPECT_EQ(Get(server_.Url("/page", host)), u"here");
  EXPECT_EQ(Get(server_.Url("/redirect")), u"here");
  const std::vector<loopback::Request> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The Host header names the server as the URL does, in lower case on every system.
  const std::string port = ":" + std::to_string(server_.Port());
  std::string lower = host;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string named = lower + port;
  EXPECT_EQ(requests[0].Header("Host"), named);
  EXPECT_EQ(requests[1].Header("Host"), "127.0.0.1" + port);
  EXPECT_EQ(requests[2].Header("Host"), named);
  // Linux: the resolver guard saw no name. Windows: WinHTTP connects to 127.0.0.1 by its
  // address, out of the guard's reach.
  EXPECT_THAT(test_support::LookedUpNames(), testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoopbackNameTest,
    testing::Values(LoopbackNameCase{"Localhost", "localhost"},
                    LoopbackNameCase{"LocalhostWithTheRootDot", "localhost."},
                    LoopbackNameCase{"NameUnderLocalhost", "twitter.localhost"},
                    LoopbackNameCase{"NameUnderLocalhostWithTheRootDot", "twitter.localhost."},
                    LoopbackNameCase{"DeeperNameInAnyCase", "A0.Twimg.LOCALHOST."}),
    test_support::CaseName());

// The guard that the test above relies on: any other name goes nowhere, and is seen.
TEST_F(HttpClientTest, ResolverGuardSeesOtherNames) {
  if (!test_support::HasResolverGuard()) GTEST_SKIP() << "no resolver guard on this system";
  test_support::ForgetLookUps();
  const std::string url =
      "http://twitter.localhost.example.invalid:" + std::to_string(loopback::UnusedPort()) + "/x";
  EXPECT_TRUE(ErrorOf([&] { Get(url); }).starts_with("cannot fetch " + url + ": "));
  EXPECT_THAT(test_support::LookedUpNames(),
              testing::Contains("twitter.localhost.example.invalid"));
}

// ---------------------------------------------------------------------------------------------
// The request line: the same bytes from the same link on every system.

struct RequestTargetCase {
  std::string name;
  std::u16string path;  // after "http://127.0.0.1:PORT"
  std::string target;   // the request line's target
};

class RequestTargetTest : public HttpClientTest,
                          public testing::WithParamInterface<RequestTargetCase> {};

TEST_P(RequestTargetTest, IsTheSameOnEverySystem) {
  server_.SetFallback([](const loopback::Request&) { return loopback::Response{.body = "ok"}; });
  EXPECT_EQ(Get(Wide(server_.Url("")) + GetParam().path), u"ok");
  const std::vector<loopback::Request> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request_line, "GET " + GetParam().target + " HTTP/1.1");
}

INSTANTIATE_TEST_SUITE_P(
    Table, RequestTargetTest,
    testing::Values(
        RequestTargetCase{"JapaneseInPathAndQuery", u"/\u5c71\u7530?q=\u592a\u90ce",
                          "/%E5%B1%B1%E7%94%B0?q=%E5%A4%AA%E9%83%8E"},
        RequestTargetCase{"JapaneseInQueryAlone", u"/search?q=\u5c71", "/search?q=%E5%B1%B1"},
        RequestTargetCase{"LatinInPathAndQuery", u"/caf\u00e9?x=\u00e9", "/caf%C3%A9?x=%C3%A9"},
        RequestTargetCase{"OutsideTheBasicPlane", u"/\U0001F600", "/%F0%9F%98%80"},
        RequestTargetCase{"TripletsAsTheyStand", u"/%e5%b1%b1?q=%41%2f", "/%e5%b1%b1?q=%41%2f"},
        RequestTargetCase{"AsciiMarksAsTheyStand", u"/a;b=c,d/e~f!$&'()*+:@?x=1&y=/?:@!$'()*+,;=",
                          "/a;b=c,d/e~f!$&'()*+:@?x=1&y=/?:@!$'()*+,;="},
        RequestTargetCase{"DotSegmentsAsTheyStand", u"/a/./b/../c", "/a/./b/../c"},
        RequestTargetCase{"FragmentDropped", u"/a?b#\u5c71", "/a?b"},
        RequestTargetCase{"EmptyQueryKept", u"/a?", "/a?"},
        RequestTargetCase{"NoPathIsTheRoot", u"", "/"}),
    test_support::CaseName());

// One client keeps each target as it stands whichever form the one before it had.
TEST_F(HttpClientTest, EachTargetStandsWhateverTheOneBefore) {
  server_.SetFallback([](const loopback::Request&) { return loopback::Response{.body = "ok"}; });
  const std::vector<std::string> targets = {"/plain?q", "/%E5%B1%B1?q=%41", "/plain", "/%e5"};
  for (const std::string& target : targets) EXPECT_EQ(Get(server_.Url(target)), u"ok");
  const std::vector<loopback::Request> requests = server_.Requests();
  ASSERT_EQ(requests.size(), targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(requests[i].request_line, "GET " + targets[i] + " HTTP/1.1");
  }
}

// A redirect's target in the same form: ASCII as the Location gives it. (A Location that is not
// ASCII breaks the rules of HTTP, and WinHTTP reads its bytes in the ANSI code page.)
TEST_F(HttpClientTest, ARedirectsTargetIsSentAsItStands) {
  server_.Route("/old", {.status = 302, .location = "/%e5%b1%b1/./a?q=%E5%A4%AA&r=~"});
  server_.SetFallback([](const loopback::Request&) { return loopback::Response{.body = "moved"}; });
  EXPECT_EQ(Get(server_.Url("/old")), u"moved");
  const std::vector<loopback::Request> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].request_line, "GET /%e5%b1%b1/a?q=%E5%A4%AA&r=~ HTTP/1.1");
}

// ---------------------------------------------------------------------------------------------
// A host name that is not ASCII is refused, at open and in a redirect.

TEST_F(HttpClientTest, AHostThatIsNotAsciiIsRefusedSayingSo) {
  const std::string port = std::to_string(server_.Port());
  const std::u16string url = u"http://twitter\u65e5\u672c.localhost:" + Wide(port) + u"/a";
  EXPECT_EQ(ErrorOf([&] { client_->Open(u"GET", url); }),
            "cannot open http://twitter\xE6\x97\xA5\xE6\x9C\xAC.localhost:" + port +
                "/a: the host name is not ASCII: give it in its IDNA form (xn--...)");
  server_.Route("/redirect",
                {.status = 302, .location = "http://\xE6\x97\xA5.localhost:" + port + "/"});
  EXPECT_EQ(ErrorOf([&] { Get(server_.Url("/redirect")); }),
            "cannot fetch " + server_.Url("/redirect") +
                ": redirected to a URL that is refused: the host name is not ASCII: give it in its "
                "IDNA form (xn--...)");
  EXPECT_EQ(server_.RequestCount(), 1);
}

// ---------------------------------------------------------------------------------------------
// Failures name the URL.

TEST_F(HttpClientTest, AFailureShowsTheUserButNotThePassword) {
  const std::string port = std::to_string(loopback::UnusedPort());
  const std::string message =
      ErrorOf([&] { Get("http://twitter:secret@127.0.0.1:" + port + "/x"); });
  EXPECT_TRUE(message.starts_with("cannot fetch http://twitter:***@127.0.0.1:" + port + "/x: "))
      << message;
  EXPECT_EQ(message.find("secret"), std::string::npos) << message;
}

TEST_F(HttpClientTest, ServerNotListeningNamesUrl) {
  const std::string url = "http://127.0.0.1:" + std::to_string(loopback::UnusedPort()) + "/x";
  const std::string message = ErrorOf([&] { Get(url); });
  EXPECT_TRUE(message.starts_with("cannot fetch " + url + ": ")) << message;
}

TEST_F(HttpClientTest, ConnectionClosedInTheMiddleOfTheBodyIsAnError) {
  server_.Route("/cut", {.body = std::string(1000, 'x'), .cut_body = true});
  const std::string url = server_.Url("/cut");
  const std::string message = ErrorOf([&] { Get(url); });
  EXPECT_TRUE(message.starts_with("cannot fetch " + url + ": ")) << message;
  EXPECT_EQ(server_.RequestCount("/cut"), 1);
}

// A chunked body that the server cuts before its last chunk fails, wherever the cut falls; a
// whole one, extensions and trailers included, arrives, though the server closes the
// connection after it.
struct ChunkedCase {
  std::string name;
  std::string chunks;   // after the headers; the server closes the connection after them
  std::u16string text;  // empty for a body that must fail
};

class ChunkedBodyTest : public HttpClientTest, public testing::WithParamInterface<ChunkedCase> {};

TEST_P(ChunkedBodyTest, IsWholeOrAFailure) {
  server_.Route("/chunked", {.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                    "Transfer-Encoding: chunked\r\n\r\n" +
                                    GetParam().chunks});
  const std::string url = server_.Url("/chunked");
  if (GetParam().text.empty()) {
    const std::string message = ErrorOf([&] { Get(url); });
    EXPECT_TRUE(message.starts_with("cannot fetch " + url + ": ")) << message;
    // The libraries decode the chunks themselves; the client tells the cut by the connection's
    // close, in the same words on every system.
    EXPECT_EQ(message, "cannot fetch " + url + ": the body ended before its last chunk");
    EXPECT_EQ(client_->ResponseText(), u"");
  } else {
    EXPECT_EQ(Get(url), GetParam().text);
  }
  server_.Route("/good", {.body = "fine"});
  EXPECT_EQ(Get(server_.Url("/good")), u"fine");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChunkedBodyTest,
    testing::Values(ChunkedCase{"Whole", "5\r\n<img \r\n7\r\nid=x />\r\n0\r\n\r\n",
                                u"<img id=x />"},
                    ChunkedCase{"WholeWithExtensionAndTrailer",
                                "5;name=value\r\n<img \r\n0\r\nX-Trailer: 1\r\n\r\n", u"<img "},
                    ChunkedCase{"NoLastChunk", "5\r\n<img \r\n7\r\nid=x />\r\n", u""},
                    ChunkedCase{"CutInsideAChunk", "5\r\n<img \r\n20\r\nid=x", u""},
                    ChunkedCase{"CutInsideTheSizeLine", "5\r\n<img \r\n2", u""},
                    ChunkedCase{"CutAfterTheSizeLine", "5\r\n<img \r\n7\r\n", u""},
                    ChunkedCase{"CutBeforeTheChunksLineEnd", "5\r\n<img ", u""},
                    ChunkedCase{"NoChunkAtAll", "", u""}),
    test_support::CaseName());

TEST_F(HttpClientTest, SendWithoutOpenIsAnError) {
  EXPECT_NE(ErrorOf([&] { client_->Send(); }), "");
}

struct BrokenUrlCase {
  std::string name;
  std::string url;
};

class BrokenUrlTest : public HttpClientTest, public testing::WithParamInterface<BrokenUrlCase> {};

TEST_P(BrokenUrlTest, IsRefusedAtOpenNamingTheUrl) {
  const std::string url = GetParam().url;
  const std::string message = ErrorOf([&] { client_->Open(u"GET", Wide(url)); });
  EXPECT_TRUE(message.starts_with("cannot open " + url + ": ")) << message;
  EXPECT_EQ(server_.RequestCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenUrlTest,
    testing::Values(BrokenUrlCase{"Empty", ""}, BrokenUrlCase{"NoScheme", "twitter.localhost/name"},
                    BrokenUrlCase{"NoHost", "http://"},
                    BrokenUrlCase{"SpaceInPath", "http://twitter.localhost/with space"},
                    BrokenUrlCase{"FileScheme", "file:///etc/passwd"},
                    BrokenUrlCase{"FtpScheme", "ftp://127.0.0.1/x"},
                    BrokenUrlCase{"GopherScheme", "gopher://127.0.0.1/x"},
                    BrokenUrlCase{"TwoFinalDots", "http://x.localhost../"},
                    BrokenUrlCase{"EmptyLabel", "http://twitter..localhost/"}),
    test_support::CaseName());

// ---------------------------------------------------------------------------------------------
// Limits: a deadline for the whole request, and a size limit for the body.

using namespace std::chrono_literals;

class HttpLimitsTest : public HttpClientTest {
 protected:
  HttpLimitsTest() { client_ = platform::CreateHttpClient(test_support::kTightHttpLimits); }
};

// A server that stops sending fails the request after the stall time, at the same point on
// every system: before the status line, inside the headers, or inside the body.
struct StallCase {
  std::string name;
  std::string sent;  // before the server falls silent
};

class StallTest : public HttpClientTest, public testing::WithParamInterface<StallCase> {
 protected:
  StallTest() { client_ = platform::CreateHttpClient(test_support::kStallHttpLimits); }
};

TEST_P(StallTest, FailsAfterTheStallTime) {
  server_.Route("/silent", {.raw = GetParam().sent, .hold_open = true});
  const std::string url = server_.Url("/silent");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([&] { Get(url); }), "cannot fetch " + url + ": the transfer stalled for 1 s");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 900ms);
  EXPECT_LT(elapsed, 10s);  // far from the deadline
}

INSTANTIATE_TEST_SUITE_P(
    Table, StallTest,
    testing::Values(StallCase{"BeforeTheStatusLine", ""},
                    StallCase{"InsideTheStatusLine", "HTTP/1.1 2"},
                    StallCase{"InsideTheHeaders", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"},
                    StallCase{"InsideTheBody", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"},
                    StallCase{"InsideAChunkedBody",
                              "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"}),
    test_support::CaseName());

TEST_F(HttpLimitsTest, ABodyThatTricklesInIsCutAtTheDeadline) {
  // A byte every 0.3 s is well above the stall rate: only the deadline stops it, long before
  // the 6 s it would take.
  server_.Route("/slow", {.body = std::string(20, 'x'), .trickle_interval = 300ms});
  const std::string url = server_.Url("/slow");
  const auto start = std::chrono::steady_clock::now();
  const std::string message = ErrorOf([&] { Get(url); });
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(message, "cannot fetch " + url + ": no answer within the deadline of 1 s");
  EXPECT_GE(elapsed, 900ms);
  EXPECT_LT(elapsed, 4s);
}

TEST_F(HttpLimitsTest, TheDeadlineCoversEveryRedirect) {
  // Each hop alone is well inside the deadline (its short body takes 0.4 s); together they are
  // not.
  for (int hop = 0; hop < 4; ++hop) {
    server_.Route("/hop" + std::to_string(hop), {.status = 302,
                                                 .body = "ab",
                                                 .location = "/hop" + std::to_string(hop + 1),
                                                 .trickle_interval = 200ms});
  }
  server_.Route("/hop4", {.body = "done"});
  const std::string url = server_.Url("/hop0");
  EXPECT_EQ(ErrorOf([&] { Get(url); }),
            "cannot fetch " + url + ": no answer within the deadline of 1 s");
}

TEST_F(HttpLimitsTest, ABodyWithinTheDeadlineArrives) {
  server_.Route("/slow", {.body = "abc", .trickle_interval = 100ms});
  EXPECT_EQ(Get(server_.Url("/slow")), u"abc");
}

// The run's deadline: every request of one client together, from the client's creation.
class RunDeadlineTest : public HttpClientTest {
 protected:
  void MakeClient(std::chrono::milliseconds run_deadline) {
    platform::http::HttpLimits limits = test_support::kRoomyHttpLimits;
    limits.run_deadline = run_deadline;
    client_ = platform::CreateHttpClient(limits);
  }
};

TEST_F(RunDeadlineTest, CutsTheRequestThatGoesPastIt) {
  MakeClient(3s);
  server_.Route("/fast", {.body = "abc"});
  // A byte every 0.3 s: the body would take a minute, well inside its own deadline of 120 s.
  server_.Route("/slow", {.body = std::string(200, 'x'), .trickle_interval = 300ms});
  EXPECT_EQ(Get(server_.Url("/fast")), u"abc");
  const std::string url = server_.Url("/slow");
  const auto start = std::chrono::steady_clock::now();
  const std::string message = ErrorOf([&] { Get(url); });
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(message, "cannot fetch " + url +
                         ": no answer within the run's deadline of 3 s for all its requests");
  EXPECT_LT(elapsed, 10s);
}

TEST_F(RunDeadlineTest, ARequestAfterItIsNotSent) {
  MakeClient(200ms);
  server_.Route("/fast", {.body = "abc"});
  std::this_thread::sleep_for(300ms);
  const std::string url = server_.Url("/fast");
  EXPECT_EQ(ErrorOf([&] { Get(url); }),
            "cannot fetch " + url +
                ": no answer within the run's deadline of 200 ms for all its requests");
  EXPECT_EQ(server_.RequestCount(), 0);
}

struct BodyLimitCase {
  std::string name;
  loopback::Response response;
};

class BodyLimitTest : public HttpLimitsTest, public testing::WithParamInterface<BodyLimitCase> {};

TEST_P(BodyLimitTest, IsRefusedNamingTheLimit) {
  server_.Route("/big", GetParam().response);
  const std::string url = server_.Url("/big");
  EXPECT_EQ(ErrorOf([&] { Get(url); }),
            "cannot fetch " + url + ": the body is larger than the limit of 4096 bytes (4 KiB)");
  EXPECT_EQ(client_->ResponseText(), u"");
  server_.Route("/small", {.body = "fine"});
  EXPECT_EQ(Get(server_.Url("/small")), u"fine");
}

INSTANTIATE_TEST_SUITE_P(
    Table, BodyLimitTest,
    testing::Values(
        // Refused by its Content-Length alone: the server never sends the body, and keeps the
        // connection open.
        BodyLimitCase{"AnnouncedLengthOverTheLimit", {.content_length_override = 4097}},
        BodyLimitCase{"AnnouncedLengthOfTwoGigabytes",
                      {.content_length_override = std::uint64_t{2} << 30}},
        BodyLimitCase{"BodyOverTheLimit", {.body = std::string(5000, 'x')}},
        // No length announced: counted while it arrives.
        BodyLimitCase{"BodyWithoutLengthOverTheLimit",
                      {.body = std::string(5000, 'x'), .close_delimited = true}},
        BodyLimitCase{"OneByteOverTheLimitWithoutLength",
                      {.body = std::string(4097, 'x'), .close_delimited = true}},
        BodyLimitCase{"RedirectBodyOverTheLimit",
                      {.status = 302, .body = std::string(5000, 'x'), .location = "/small"}}),
    test_support::CaseName());

TEST_F(HttpLimitsTest, ABodyAtTheLimitIsAccepted) {
  server_.Route("/announced", {.body = std::string(4096, 'a')});
  server_.Route("/counted", {.body = std::string(4096, 'b'), .close_delimited = true});
  EXPECT_EQ(Get(server_.Url("/announced")), std::u16string(4096, u'a'));
  EXPECT_EQ(Get(server_.Url("/counted")), std::u16string(4096, u'b'));
}

TEST_F(HttpClientTest, UnpairedSurrogateInUrlIsRefused) {
  const std::u16string url = u"http://127.0.0.1/\xd800";
  EXPECT_TRUE(ErrorOf([&] { client_->Open(u"GET", url); }).starts_with("cannot open http://"));
}

}  // namespace
