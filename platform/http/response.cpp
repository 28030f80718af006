/*
 * Reads two header values as plain text, without allocating: a decimal length, and the last coding
 * of a comma-separated list.
 */
#include "platform/http/response.h"

#include <algorithm>
#include <limits>

namespace platform::http {

std::optional<std::uint64_t> ContentLength(std::string_view header) {
  if (header.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t length = 0;
  for (const char c : header) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, because unsigned arithmetic would wrap silently: with
    // length at 1844674407370955161, a digit of 5 still fits and a 6 is refused.
    if (length > (kMax - digit) / 10) return std::nullopt;  // more than 64 bits hold
    length = length * 10 + digit;
  }
  return length;
}

bool EndsChunked(std::string_view header) {
  // After the last comma; the whole header when it has none (npos + 1 is 0).
  std::string_view coding = header.substr(header.find_last_of(',') + 1);
  const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  while (!coding.empty() && is_space(coding.front())) coding.remove_prefix(1);
  while (!coding.empty() && is_space(coding.back())) coding.remove_suffix(1);
  constexpr std::string_view kChunked = "chunked";
  // Sizes must match too, so "chunkedx" and an empty coding both give false.
  return std::ranges::equal(coding, kChunked, [](char c, char lower) {
    return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == lower;
  });
}

}  // namespace platform::http
