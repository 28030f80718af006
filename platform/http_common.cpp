#include "platform/http_common.h"

#include <algorithm>
#include <array>

#include "platform/charset.h"

namespace platform::http {
namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string_view s) {
  std::string lower(s);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return AsciiLower(c); });
  return lower;
}

std::string_view TrimSpaces(std::string_view s) {
  constexpr std::string_view kSpaces = " \t";
  const std::size_t first = s.find_first_not_of(kSpaces);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpaces) - first + 1);
}

struct CharsetAlias {
  std::string_view name;     // as a server writes it, lower case
  std::string_view charset;  // as EncodeText and DecodeText know it
};

// Japanese charsets are read in their Windows forms, which hold the vendor characters.
constexpr std::array<CharsetAlias, 10> kCharsetAliases{{
    {"shift_jis", "CP932"},
    {"shift-jis", "CP932"},
    {"sjis", "CP932"},
    {"windows-31j", "CP932"},
    {"cp932", "CP932"},
    {"x-sjis", "CP932"},
    {"euc-jp", "EUC-JP-MS"},
    {"x-euc-jp", "EUC-JP-MS"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
}};

constexpr std::string_view kDefaultCharset = "UTF-8";

// A charset name that can go to the system as it stands: letters, digits and a few marks, so
// that no option (such as iconv's "//IGNORE") can ride along.
bool PlainCharsetName(std::string_view name) {
  return !name.empty() && name.size() <= 40 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':';
  });
}

}  // namespace

std::string_view CharsetParameter(std::string_view content_type) {
  std::size_t semicolon = content_type.find(';');
  while (semicolon != std::string_view::npos) {
    content_type.remove_prefix(semicolon + 1);
    semicolon = content_type.find(';');
    const std::string_view parameter = TrimSpaces(content_type.substr(0, semicolon));
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (AsciiLower(TrimSpaces(parameter.substr(0, equals))) != "charset") continue;
    std::string_view value = TrimSpaces(parameter.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return {};
}

std::string ResponseCharset(std::string_view content_type) {
  const std::string charset = AsciiLower(CharsetParameter(content_type));
  for (const CharsetAlias& alias : kCharsetAliases) {
    if (charset == alias.name) return std::string(alias.charset);
  }
  if (PlainCharsetName(charset) && IsKnownCharset(charset)) return charset;
  return std::string(kDefaultCharset);
}

}  // namespace platform::http
