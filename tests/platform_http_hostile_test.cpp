// Hostile responses as exact bytes, each with its one outcome on every system: the body that
// the client takes, or the failure that it reports in the same words. The same table runs on
// Linux (libcurl) and under Wine (WinHTTP).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "platform/http_client.h"
#include "tests/support/case_name.h"
#include "tests/support/failures.h"
#include "tests/support/http_test_limits.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/resolver_guard.h"
#include "tests/support/system.h"

namespace {

using namespace std::chrono_literals;

std::u16string Wide(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// How the server sends a row's bytes, or what stands in for them.
enum class Served {
  kThenClose,    // the bytes, then the connection closes
  kHeldOpen,     // the bytes, then the connection stays open and silent
  kKeepServing,  // the bytes, then the connection answers the next request
  kLineByLine,   // the bytes a line every 300 ms, then the connection closes
  kRefusedPort,  // a port on which nothing listens
  kTlsRedirect,  // a redirect to https on the TLS test server, whose certificate is self-signed
};

struct HostileCase {
  std::string name;
  std::string bytes;
  Served served;
  // The outcome: the body's text, or with `fails` the reason after "cannot fetch URL: ".
  std::string outcome;
  bool fails = false;
  // Why the row cannot run under Windows' client; empty when it can.
  std::string not_on_windows{};
  // The connections that the row and the request after it take in all; 0 for any.
  int connections = 0;
  // Why WinHTTP uses the connection again after the row, where the other client does not;
  // the request after the row is then not made under Windows.
  std::string windows_reuses{};
};

// Where Wine's WinHTTP differs from Windows': Windows refuses a header block over 64 KiB itself.
const std::string kWineCutsLongLines =
    "Wine's WinHTTP keeps the first 1460 or so bytes of a long header line and drops the rest "
    "unseen; Windows' own WinHTTP refuses a header block over 64 KiB";

// WinHTTP reads a body only up to its Content-Length and keeps its connection for the next
// request: the bytes after it never reach the client, which cannot keep the connection out of
// WinHTTP's pool.
const std::string kWinHttpPools =
    "WinHTTP stops at the Content-Length by itself and pools the connection: the bytes after "
    "the body never reach the client";

using test_support::PrintTo;

// A status line and headers of exactly `total` bytes, the blank line included, in lines of
// line_bytes (the last one takes what is left), followed by the body "ok".
std::string HeaderBlockOf(std::size_t total, std::size_t line_bytes) {
  std::string block = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
  for (int n = 0; block.size() + 2 < total; ++n) {
    const std::size_t left = total - 2 - block.size();
    const std::size_t size = left < 2 * line_bytes ? left : line_bytes;
    const std::string name = "X-" + std::to_string(n) + ": ";
    block += name + std::string(size - name.size() - 2, 'v') + "\r\n";
  }
  return block + "\r\nok";
}

constexpr std::size_t kBound = 65536;

// Slow live headers: a line every 300 ms, for longer than the stall time in all.
std::string SlowHeaders() {
  std::string bytes = "HTTP/1.1 200 OK\r\n";
  for (int n = 0; n < 8; ++n) bytes += "X-Line-" + std::to_string(n) + ": still coming\r\n";
  return bytes + "Content-Length: 4\r\n\r\nlive";
}

// The TLS test server's port (tests/support/tls_server.sh, a fixture of these tests).
std::string TlsServerPort() {
  std::ifstream file(REFRESH_TLS_SERVER_DIR "/port");
  std::string port;
  std::getline(file, port);
  return port;
}

class HostileResponseTest : public testing::TestWithParam<HostileCase> {
 protected:
  std::u16string Get(const std::string& url) {
    client_->Open(u"GET", Wide(url));
    client_->Send();
    return client_->ResponseText();
  }

  loopback::HttpServer server_;
  std::unique_ptr<platform::HttpClient> client_ =
      platform::CreateHttpClient(test_support::kStallHttpLimits);
};

TEST_P(HostileResponseTest, HasItsOneOutcome) {
  const HostileCase& row = GetParam();
  if (test_support::kWindows && !row.not_on_windows.empty()) GTEST_SKIP() << row.not_on_windows;
  std::string url = server_.Url("/hostile");
  switch (row.served) {
    case Served::kRefusedPort:
      url = "http://127.0.0.1:" + std::to_string(loopback::UnusedPort()) + "/hostile";
      break;
    case Served::kTlsRedirect: {
      const std::string port = TlsServerPort();
      ASSERT_FALSE(port.empty()) << "no TLS test server in " REFRESH_TLS_SERVER_DIR;
      server_.Route("/hostile", {.status = 302, .location = "https://localhost:" + port + "/"});
      break;
    }
    default:
      server_.Route("/hostile",
                    {.raw = row.bytes,
                     .hold_open = row.served == Served::kHeldOpen,
                     .keep_serving = row.served == Served::kKeepServing,
                     .raw_line_interval = row.served == Served::kLineByLine ? 300ms : 0ms});
  }
  test_support::ForgetLookUps();
  std::string outcome;
  if (row.fails) {
    const std::string message = test_support::ErrorOf([&] { Get(url); });
    const std::string prefix = "cannot fetch " + url + ": ";
    EXPECT_EQ(message, prefix + row.outcome);
    EXPECT_EQ(client_->ResponseText(), u"");
    outcome = message.starts_with(prefix) ? message.substr(prefix.size()) : message;
  } else {
    const std::u16string text = Get(url);
    EXPECT_EQ(text, Wide(row.outcome));
    outcome = "body " + std::string(text.begin(), text.end());
  }
  // For tests/cross_build_test.sh, which holds the two systems' outcomes side by side.
  std::cout << "outcome\t" << row.name << "\t" << outcome << "\n";
  EXPECT_THAT(test_support::LookedUpNames(), testing::IsEmpty());
  if (test_support::kWindows && !row.windows_reuses.empty()) {
    std::cout << "the request after the row is not made: " << row.windows_reuses << "\n";
    return;
  }
  // The same client goes on, and the next response is its own: bytes after a body are not
  // taken for it.
  server_.Route("/good", {.body = "fine"});
  EXPECT_EQ(Get(server_.Url("/good")), u"fine");
  if (row.connections != 0) {
    EXPECT_EQ(server_.ConnectionCount(), row.connections);
  }
}

const std::string kOk = "HTTP/1.1 200 OK\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, HostileResponseTest,
    testing::Values(
        // Content-Length
        HostileCase{"LengthShorterThenClose",
                    kOk + "Content-Length: 5\r\n\r\nhello, and bytes beyond", Served::kThenClose,
                    "hello"},
        HostileCase{"LengthShorterKeptOpen",
                    kOk + "Content-Length: 5\r\n\r\nhello, and bytes beyond", Served::kHeldOpen,
                    "hello", false, "", 2, kWinHttpPools},
        HostileCase{"ExactLengthThenStrayResponse",
                    kOk + "Content-Length: 5\r\n\r\nhello" + kOk + "Content-Length: 4\r\n\r\nevil",
                    Served::kKeepServing, "hello", false, "", 2, kWinHttpPools},
        HostileCase{"NegativeLength", kOk + "Content-Length: -5\r\n\r\nhello", Served::kThenClose,
                    "the Content-Length header is not a number of bytes", true},
        HostileCase{"LengthNotANumber", kOk + "Content-Length: five\r\n\r\nhello",
                    Served::kThenClose, "the Content-Length header is not a number of bytes", true},
        HostileCase{"TwoDifferentLengths",
                    kOk + "Content-Length: 5\r\nContent-Length: 7\r\n\r\nhello, ",
                    Served::kThenClose,
                    "the response has Content-Length headers of different values", true},
        HostileCase{"TwoEqualLengths", kOk + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello",
                    Served::kKeepServing, "hello", false, "", 1},
        HostileCase{"BodyCutBeforeItsLength", kOk + "Content-Length: 10\r\n\r\nabc",
                    Served::kThenClose, "connection closed after 3 of 10 body bytes", true},
        HostileCase{"ChunkedCutBeforeItsLastChunk",
                    kOk + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", Served::kThenClose,
                    "the body ended before its last chunk", true},
        // The status line and headers: at most 64 KiB together.
        HostileCase{"HeaderBlockAtTheBoundInOneLine", HeaderBlockOf(kBound, kBound),
                    Served::kKeepServing, "ok"},
        HostileCase{"HeaderBlockOverTheBoundInOneLine", HeaderBlockOf(kBound + 1, kBound + 1),
                    Served::kThenClose,
                    "the status line and headers are longer than 65536 bytes (64 KiB)", true,
                    kWineCutsLongLines},
        HostileCase{"HeaderBlockAtTheBoundInShortLines", HeaderBlockOf(kBound, 40),
                    Served::kKeepServing, "ok"},
        HostileCase{"HeaderBlockOverTheBoundInShortLines", HeaderBlockOf(kBound + 1, 40),
                    Served::kThenClose,
                    "the status line and headers are longer than 65536 bytes (64 KiB)", true},
        HostileCase{"HeaderBlockOf300000BytesInOneLine", HeaderBlockOf(300000, 300000),
                    Served::kThenClose,
                    "the status line and headers are longer than 65536 bytes (64 KiB)", true,
                    kWineCutsLongLines},
        HostileCase{"HeaderBlockOf300000BytesInLinesOf1000", HeaderBlockOf(300000, 1000),
                    Served::kThenClose,
                    "the status line and headers are longer than 65536 bytes (64 KiB)", true},
        // Header lines that keep coming are no stall.
        HostileCase{"SlowLiveHeaders", SlowHeaders(), Served::kLineByLine, "live", false,
                    "WinHTTP shows no byte of the headers before all of them are there: its "
                    "stall watch takes the whole header block for one wait"},
        // Connections and names
        HostileCase{"RefusedPort", "", Served::kRefusedPort, "connection refused", true},
        HostileCase{"RedirectToAHostWithTwoFinalDots",
                    "HTTP/1.1 302 Found\r\nLocation: http://x.localhost..:1/\r\n"
                    "Content-Length: 0\r\n\r\n",
                    Served::kKeepServing,
                    "redirected to a URL that is refused: the host name is invalid", true},
        HostileCase{"RedirectToHttpsWithASelfSignedCertificate", "", Served::kTlsRedirect,
                    "the server's TLS certificate is not trusted", true}),
    test_support::CaseName());

}  // namespace
