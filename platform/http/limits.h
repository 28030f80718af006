#pragma once
// The limits of one HTTP request. The client's factory takes them (platform/http_client.h);
// the run's values stand with its other built-in values.
//
// Example: HttpLimits{.connect = 5s, .stall_bytes_per_second = 1, .stall = 30s, .deadline = 1s,
// .max_body_bytes = 4096} fails a request whose answer takes more than a second in all, or
// whose body is larger than 4 KiB; with .run_deadline = 1h as well, the client also fails every
// request after its first hour.

#include <chrono>
#include <cstddef>

namespace platform::http {

// The most redirects that one request follows; the one after them fails it.
inline constexpr int kMaxRedirects = 10;

// The most bytes that a response's status line and headers may take together, the blank line
// that ends them included (WinHTTP's own default bound).
inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

// What one request may take. A request fails when it breaks any of them.
struct HttpLimits {
  std::chrono::milliseconds connect;  // to connect to one server
  // Kept for the callers' values; the client's stall is no byte at all for `stall`.
  long stall_bytes_per_second;
  std::chrono::milliseconds stall;     // no byte received for this long: the transfer stalled
  std::chrono::milliseconds deadline;  // the whole request: connects, redirects and body
  std::size_t max_body_bytes;          // the body of one response
  // Every request of one client together, counted from the client's creation: for a run that
  // makes its client at its first request, the time that all its requests may take.
  std::chrono::milliseconds run_deadline = std::chrono::milliseconds::max();
};

}  // namespace platform::http
