/*
 * Reads two header values of a response strictly from their text, without state: a body length
 * that fits 64 bits, and whether the last coding listed is chunked.
 */
#include "platform/http/response.h"

#include <algorithm>
#include <limits>

namespace platform::http {

std::optional<std::uint64_t> ContentLength(std::u16string_view header) {
  if (header.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t length = 0;
  for (const char16_t c : header) {
    // Signs, spaces and lists such as "5, 5" all give nothing.
    if (c < u'0' || c > u'9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - u'0');
    // Tested before the multiplication, so length never wraps: 18446744073709551615 still passes,
    // and the same number ending in 6 does not.
    if (length > (kMax - digit) / 10) return std::nullopt;  // more than 64 bits hold
    length = length * 10 + digit;
  }
  return length;
}

// Only the last coding counts: "gzip, chunked" is true, "chunked, gzip" is false.
bool EndsChunked(std::u16string_view header) {
  // After the last comma; the whole header when it has none (npos + 1 is 0).
  std::u16string_view coding = header.substr(header.find_last_of(u',') + 1);
  const auto is_space = [](char16_t c) { return c == u' ' || c == u'\t'; };
  while (!coding.empty() && is_space(coding.front())) coding.remove_prefix(1);
  while (!coding.empty() && is_space(coding.back())) coding.remove_suffix(1);
  constexpr std::u16string_view kChunked = u"chunked";
  return std::ranges::equal(coding, kChunked, [](char16_t c, char16_t lower) {
    return (c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c) == lower;
  });
}

}  // namespace platform::http
