// The icon link resolution with the system's HTTP client against a server on 127.0.0.1: what
// the client's limits and decoders mean for a marker line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "page_refresh/built_in_values.h"
#include "page_refresh/refresh_run.h"
#include "platform/http/failure.h"
#include "platform/http_client.h"
#include "tests/support/case_name.h"
#include "tests/support/failures.h"
#include "tests/support/http_test_limits.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/system.h"

namespace basPelorin {
namespace {

using test_support::PrintTo;

using namespace std::chrono_literals;
using test_support::ErrorOf;
using ::testing::HasSubstr;

// Widens char by char without decoding, so it is right for ASCII only: a UTF-8 sequence would come
// out as one unit per byte.
std::u16string Wide(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// text with each unit as unit_bytes bytes, little-endian.
std::string LittleEndian(std::u16string_view text, std::size_t unit_bytes) {
  std::string bytes;
  for (const char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
    bytes.append(unit_bytes - 2, '\0');
  }
  return bytes;
}

constexpr std::u16string_view kAddress =
    u"http://a0.twimg.com/twitter_production/profile_images/123/icon_bigger.png";

class ResolveIconLineHttpTest : public ::testing::Test {
 protected:
  std::string Link() const { return server_.Url("/example_user", "twitter.localhost"); }
  std::u16string Line() const { return u"Example [[" + Wide(Link()) + u"]] $twitter_icon$"; }

  // Builds a new slot on each call, so no client is carried from one call to the next; a test that
  // needs two requests on one client makes its own slot.
  std::u16string Resolve() {
    HttpClientSlot slot([] { return platform::CreateHttpClient(test_support::kTightHttpLimits); });
    return ResolveIconLine(Line(), slot).text;
  }

  loopback::HttpServer server_;
};

struct InvalidUnitCase {
  std::string name;
  std::string charset;
  std::size_t unit_bytes;
  // Goes into the page as it stands, not through LittleEndian, so it must already be in the
  // charset's byte order and fill whole units; otherwise all the text after it would be shifted.
  std::string invalid_unit;
};

class InvalidUnitPageTest : public ResolveIconLineHttpTest,
                            public ::testing::WithParamInterface<InvalidUnitCase> {};

TEST_P(InvalidUnitPageTest, MarkerIsReplacedAsThePageReadsInStep) {
  const InvalidUnitCase& c = GetParam();
  // The image tag comes after the inserted bytes, so it can be found only if the decoder resumes
  // on the right unit boundary. Skipping one byte too many or too few would garble the tag and its
  // address.
  const std::string page = LittleEndian(u"<p>", c.unit_bytes) + c.invalid_unit +
                           LittleEndian(u"<img class=profile-image src=\"", c.unit_bytes) +
                           LittleEndian(kAddress, c.unit_bytes) +
                           LittleEndian(u"\" alt=x></p>", c.unit_bytes);
  server_.Route("/example_user", {.content_type = "text/html; charset=" + c.charset, .body = page});
  EXPECT_EQ(Resolve(),
            u"Example [[" + Wide(Link()) + u"]] " + std::u16string(kAddress) + u",nolink,73x73");
}

// Read little-endian, 3D D8 is the high surrogate 0xD83D, and the '<' that follows is no low
// surrogate to pair with it. 00 00 11 00 is 0x110000, one past the last code point, 0x10FFFF; its
// explicit length of 4 keeps the zero bytes, at which a conversion from a plain literal would
// stop.
INSTANTIATE_TEST_SUITE_P(
    Table, InvalidUnitPageTest,
    ::testing::Values(InvalidUnitCase{"Utf16LeLoneSurrogate", "UTF-16LE", 2, "\x00\xdc"},
                      InvalidUnitCase{"Utf16LeOddHighSurrogate", "UTF-16LE", 2, "\x3d\xd8"},
                      InvalidUnitCase{"Utf32LeAboveUnicode", "UTF-32LE", 4,
                                      std::string("\x00\x00\x11\x00", 4)}),
    test_support::CaseName());

TEST_F(ResolveIconLineHttpTest, APageOverTheDeadlineNamesTheLinkAndTheDeadline) {
  // The 300 ms interval is shorter than the 1 s deadline, so a timeout that restarts whenever data
  // arrives would not trip; the deadline has to cover the whole answer.
  server_.Route("/example_user", {.body = std::string(20, 'x'), .trickle_interval = 300ms});
  const std::string message = ErrorOf([&] { Resolve(); });
  EXPECT_THAT(message, HasSubstr(Link()));
  EXPECT_THAT(message, HasSubstr("no answer within the deadline of 1 s"));
}

TEST_F(ResolveIconLineHttpTest, APageOverTheSizeLimitNamesTheLinkAndTheLimit) {
  // Declares 2 GiB (2147483648 bytes) and sets no body, so the refusal has to come from the
  // declared length, not from counting received bytes. The 64-bit type is needed because the value
  // does not fit a 32-bit int.
  server_.Route("/example_user", {.content_length_override = std::uint64_t{2} << 30});
  const std::string message = ErrorOf([&] { Resolve(); });
  EXPECT_THAT(message, HasSubstr(Link()));
  EXPECT_THAT(message, HasSubstr("the body is larger than the limit of 4096 bytes (4 KiB)"));
}

// A chunked page cut before the image anchor fails the line: the marker is not left as though
// the page had no image.
TEST_F(ResolveIconLineHttpTest, AChunkedPageCutBeforeTheAnchorFailsTheLine) {
  // The chunk size 10 is hexadecimal: 16 bytes, exactly the HTML up to its newline. The chunk
  // itself is whole, and only the missing zero-size chunk shows that the page was cut.
  server_.Route("/example_user",
                {.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                        "Transfer-Encoding: chunked\r\n\r\n"
                        "10\r\n<html><p>Hi</p>\n\r\n"});
  const std::string message = ErrorOf([&] { Resolve(); });
  EXPECT_THAT(message, HasSubstr("cannot fetch " + Link() + ": "));
}

TEST_F(ResolveIconLineHttpTest, ALinePastTheRunsDeadlineNamesTheLinkAndTheDeadline) {
  server_.Route("/example_user", {.body = "<p>no image</p>"});
  platform::http::HttpLimits limits = test_support::kTightHttpLimits;
  limits.run_deadline = 1s;
  // Both calls below share this slot, since the run's deadline spans requests. The lambda holds
  // limits by reference, so limits must be declared before the slot and outlive it.
  HttpClientSlot slot([&] { return platform::CreateHttpClient(limits); });
  EXPECT_EQ(ResolveIconLine(Line(), slot).text, Line());  // within the run's deadline
  // Longer than the 1 s run deadline by itself, so the second call is late however quickly the
  // first one finished.
  std::this_thread::sleep_for(1100ms);
  const std::string message = ErrorOf([&] { ResolveIconLine(Line(), slot); });
  EXPECT_THAT(message, HasSubstr(Link()));
  EXPECT_THAT(message,
              HasSubstr("no answer within the run's deadline of 1 s for all its requests"));
}

// The run's own limits, in the words that end a run that meets them.
TEST(BuiltInHttpLimitsTest, AreNamedInTheRunsFailures) {
  // Only the reason texts are built here, with no request made, so changing a built-in limit means
  // changing these strings too. The size appears in both forms: 32 * 1024 * 1024 = 33554432.
  EXPECT_EQ(platform::http::DeadlineReason(kHttpLimits), "no answer within the deadline of 120 s");
  EXPECT_EQ(platform::http::RunDeadlineReason(kHttpLimits),
            "no answer within the run's deadline of 3600 s for all its requests");
  EXPECT_EQ(platform::http::BodyLimitReason(kHttpLimits),
            "the body is larger than the limit of 33554432 bytes (32 MiB)");
}

}  // namespace
}  // namespace basPelorin
