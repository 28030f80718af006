/*
 * Picks the charset for a response out of its Content-Type header. ResponseCharset takes the raw
 * value from CharsetParameter, lowers it and asks the charset table before the system, so a
 * reading from the table wins over a system charset of the same name. CharsetParameter returns a
 * view into the caller's header, so the header must outlive the result.
 */
#include "platform/text/content_type.h"

#include <algorithm>
#include <cstddef>

#include "platform/charset.h"
#include "platform/text/charset_name.h"
#include "platform/text/charset_table.h"

namespace platform {
namespace {

constexpr std::string_view kDefaultCharset = "UTF-8";
constexpr std::size_t kMaxNameLength = 40;

std::string_view TrimSpaces(std::string_view s) {
  constexpr std::string_view kSpaces = " \t";
  const std::size_t first = s.find_first_not_of(kSpaces);
  // An empty or blank string gives npos here, and substr would throw on it.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpaces) - first + 1);
}

// A charset name that can go to the system as it stands.
bool PlainCharsetName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxNameLength &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_' || c == '.' || c == ':';
         });
}

}  // namespace

std::string_view CharsetParameter(std::string_view content_type) {
  std::size_t semicolon = content_type.find(';');
  while (semicolon != std::string_view::npos) {
    // Cutting through the semicolon first keeps the media type from being read as a parameter.
    content_type.remove_prefix(semicolon + 1);
    semicolon = content_type.find(';');
    const std::string_view parameter = TrimSpaces(content_type.substr(0, semicolon));
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (!SameSpelling(TrimSpaces(parameter.substr(0, equals)), "charset")) continue;
    std::string_view value = TrimSpaces(parameter.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // The first charset parameter decides, even when its value is empty.
    return value;
  }
  return {};
}

std::string ResponseCharset(std::string_view content_type) {
  std::string charset(CharsetParameter(content_type));
  std::transform(charset.begin(), charset.end(), charset.begin(), AsciiLower);
  if (const std::string_view read_as = charsets::ResponseName(charset); !read_as.empty()) {
    return std::string(read_as);
  }
  // An empty charset fails the name check and so ends at the default.
  if (PlainCharsetName(charset) && IsKnownCharset(charset)) return charset;
  return std::string(kDefaultCharset);
}

}  // namespace platform
