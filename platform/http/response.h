#pragma once
// What a response's status and headers tell a client that follows redirects itself.
//
// Example: IsRedirect(302) is true, HasBody(204) false, ContentLength("4096") gives 4096, and
// EndsChunked("gzip, chunked") is true.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::http {

// Whether a response of status sends the client on to its Location.
constexpr bool IsRedirect(std::uint32_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Whether a response of status has a body at all.
constexpr bool HasBody(std::uint32_t status) {
  return status >= 200 && status != 204 && status != 304;
}

// The value of a Content-Length header; nothing when it is not a number of decimal digits alone
// that 64 bits hold.
std::optional<std::uint64_t> ContentLength(std::string_view header);

// Whether a Transfer-Encoding header makes the body chunked: its last coding is "chunked", in
// any case, spaces and tabs around it aside. A body whose last coding is another one ends
// where the server closes the connection.
bool EndsChunked(std::string_view header);

}  // namespace platform::http
