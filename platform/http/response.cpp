#include "platform/http/response.h"

#include <charconv>
#include <string>

namespace platform::http {

std::optional<std::uint64_t> ContentLength(std::u16string_view header) {
  std::string digits;
  digits.reserve(header.size());
  for (const char16_t c : header) {
    if (c > 0x7F) return std::nullopt;
    digits += static_cast<char>(c);
  }
  std::uint64_t length = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return length;
}

}  // namespace platform::http
