#include "platform/http/response.h"

#include <limits>

namespace platform::http {

std::optional<std::uint64_t> ContentLength(std::u16string_view header) {
  if (header.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t length = 0;
  for (const char16_t c : header) {
    if (c < u'0' || c > u'9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - u'0');
    if (length > (kMax - digit) / 10) return std::nullopt;  // more than 64 bits hold
    length = length * 10 + digit;
  }
  return length;
}

}  // namespace platform::http
