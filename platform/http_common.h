#pragma once
// What every HTTP client of the platform layer shares: its limits, the checks of a URL and a
// method, and the wording of its messages.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

inline constexpr int kMaxRedirects = 10;

// What one request may take. A request fails when it breaks any of them.
struct HttpLimits {
  std::chrono::milliseconds connect;   // to connect to one server
  long stall_bytes_per_second;         // a transfer below this rate ...
  std::chrono::milliseconds stall;     // ... for this long has stalled
  std::chrono::milliseconds deadline;  // the whole request: connects, redirects and body
  std::size_t max_body_bytes;          // the body of one response
};

// The program's limits. A profile page is well under a megabyte; the deadline leaves room for
// a slow server, but no server holds a run for longer.
inline constexpr HttpLimits kDefaultHttpLimits{
    .connect = std::chrono::seconds(60),
    .stall_bytes_per_second = 1,
    .stall = std::chrono::seconds(30),
    .deadline = std::chrono::seconds(120),
    .max_body_bytes = std::size_t{32} * 1024 * 1024,
};

// The reason of a request that broke its deadline: "no answer within the deadline of 120 s".
std::string DeadlineReason(const HttpLimits& limits);
// The reason of a body over the limit: "the body is larger than the limit of 33554432 bytes
// (32 MiB)".
std::string BodyLimitReason(const HttpLimits& limits);

// url as UTF-8; nothing when it holds an unpaired surrogate or a NUL, which no URL holds.
std::optional<std::string> UrlUtf8(std::u16string_view url);

// Throws std::runtime_error "cannot open URL: invalid method M" unless method is "GET", the one
// method the program uses.
void CheckMethod(std::u16string_view method, std::string_view url_text);

// Whether a URL's scheme is one that the client fetches and follows redirects to (http or
// https, any case).
bool IsAllowedScheme(std::string_view scheme);

// Whether host is "localhost" or a name under it ("twitter.localhost"), any case: such names
// are the loopback address and are never looked up.
bool IsLoopbackName(std::string_view host);

// "cannot open URL: PROBLEM", for a URL that the client refuses; the URL as Quoted gives it
// (platform/messages.h).
std::string OpenError(std::string_view url_text, std::string_view problem);
// "cannot fetch URL: REASON", for a transfer that failed; the URL as Quoted gives it.
std::string FetchError(std::string_view url_text, std::string_view reason);

}  // namespace platform::http
