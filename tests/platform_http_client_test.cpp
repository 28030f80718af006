#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/failures.h"
#include "tests/support/http_client_headers.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::ErrorOf;

std::u16string Wide(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

class HttpClientTest : public testing::Test {
 protected:
  std::u16string Get(const std::string& url) {
    client_->Open(u"GET", Wide(url));
    client_->Send();
    return client_->ResponseText();
  }

  loopback::HttpServer server_;
  std::unique_ptr<platform::HttpClient> client_ = platform::CreateHttpClient();
};

// ---------------------------------------------------------------------------------------------
// The body comes back whatever the status.

struct StatusCase {
  std::string name;
  int status;
  std::string body;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class ResponseStatusTest : public HttpClientTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(ResponseStatusTest, BodyIsReturnedWhateverTheStatus) {
  server_.Route("/page", {.status = GetParam().status, .body = GetParam().body});
  EXPECT_EQ(Get(server_.Url("/page")), Wide(GetParam().body));
  EXPECT_EQ(server_.RequestCount("/page"), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, ResponseStatusTest,
                         testing::Values(StatusCase{"Ok", 200, "<img id=profile-image>"},
                                         StatusCase{"NotFound", 404, "<html>Sorry</html>"},
                                         StatusCase{"ServerError", 500, "<h1>Over capacity</h1>"},
                                         StatusCase{"EmptyBody", 200, ""}),
                         [](const testing::TestParamInfo<StatusCase>& info) {
                           return info.param.name;
                         });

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
  EXPECT_EQ(Get(server_.Url("/good")), u"fine");
}

// ---------------------------------------------------------------------------------------------
// The body is decoded by the charset of its Content-Type.

struct CharsetCase {
  std::string name;
  std::string content_type;
  std::string body;
  std::u16string text;
};

void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.name; }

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
    [](const testing::TestParamInfo<CharsetCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Redirects

TEST_F(HttpClientTest, FollowsRedirects) {
  server_.Route("/old", {.status = 301, .location = "/moved"});
  server_.Route("/moved", {.status = 302, .location = server_.Url("/new", "twitter.localhost")});
  server_.Route("/new", {.body = "here"});
  EXPECT_EQ(Get(server_.Url("/old")), u"here");
  EXPECT_EQ(server_.RequestCount(), 3);
}

// A Location header relative to the URL that gave it: where the next request goes.
struct LocationCase {
  std::string name;
  std::string location;  // "PORT" stands for the server's port
  std::string target;    // what the server is asked for next
  std::string host;      // the Host header of that request, "PORT" for the port
};

void PrintTo(const LocationCase& c, std::ostream* os) { *os << c.name; }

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
    [](const testing::TestParamInfo<LocationCase>& info) { return info.param.name; });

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
// Failures name the URL.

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

TEST_F(HttpClientTest, SendWithoutOpenIsAnError) {
  EXPECT_NE(ErrorOf([&] { client_->Send(); }), "");
}

class BrokenUrlTest : public HttpClientTest, public testing::WithParamInterface<std::string> {};

TEST_P(BrokenUrlTest, IsRefusedAtOpenNamingTheUrl) {
  const std::string url = GetParam();
  const std::string message = ErrorOf([&] { client_->Open(u"GET", Wide(url)); });
  EXPECT_TRUE(message.starts_with("cannot open " + url + ": ")) << message;
  EXPECT_EQ(server_.RequestCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, BrokenUrlTest,
                         testing::Values("", "twitter.localhost/name", "http://",
                                         "http://twitter.localhost/with space",
                                         "file:///etc/passwd", "ftp://127.0.0.1/x",
                                         "gopher://127.0.0.1/x"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return "Case" + std::to_string(info.index);
                         });

TEST_F(HttpClientTest, UnpairedSurrogateInUrlIsRefused) {
  const std::u16string url = u"http://127.0.0.1/\xd800";
  EXPECT_TRUE(ErrorOf([&] { client_->Open(u"GET", url); }).starts_with("cannot open http://"));
}

}  // namespace
