#include "platform/http_common.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "platform/charset.h"
#include "platform/messages.h"
#include "platform/utf16.h"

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

// "120 s", or "1500 ms" for a time that is no whole number of seconds.
std::string DurationText(std::chrono::milliseconds duration) {
  const auto count = duration.count();
  if (count % 1000 == 0) return std::to_string(count / 1000) + " s";
  return std::to_string(count) + " ms";
}

// "33554432 bytes (32 MiB)"; the binary unit only when the count is a whole number of it.
std::string ByteCountText(std::size_t bytes) {
  constexpr std::size_t kKiB = 1024;
  constexpr std::size_t kMiB = kKiB * 1024;
  std::string text = std::to_string(bytes) + " bytes";
  if (bytes != 0 && bytes % kMiB == 0) return text + " (" + std::to_string(bytes / kMiB) + " MiB)";
  if (bytes != 0 && bytes % kKiB == 0) return text + " (" + std::to_string(bytes / kKiB) + " KiB)";
  return text;
}

}  // namespace

std::string DeadlineReason(const HttpLimits& limits) {
  return "no answer within the deadline of " + DurationText(limits.deadline);
}

std::string BodyLimitReason(const HttpLimits& limits) {
  return "the body is larger than the limit of " + ByteCountText(limits.max_body_bytes);
}

std::optional<std::string> UrlUtf8(std::u16string_view url) {
  for (std::size_t i = 0; i < url.size(); ++i) {
    const char16_t c = url[i];
    if (c == 0) return std::nullopt;
    if (PairAt(url, i)) {
      ++i;
    } else if (IsSurrogate(c)) {
      return std::nullopt;
    }
  }
  return ToUtf8(url);
}

void CheckMethod(std::u16string_view method, std::string_view url_text) {
  if (method != u"GET") {
    throw std::runtime_error(OpenError(url_text, "invalid method " + ToUtf8(method)));
  }
}

bool IsAllowedScheme(std::string_view scheme) {
  const std::string lower = AsciiLower(scheme);
  return lower == "http" || lower == "https";
}

bool IsLoopbackName(std::string_view host) {
  constexpr std::string_view kLocalhost = "localhost";
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);  // the root label
  const std::string lower = AsciiLower(host);
  if (lower == kLocalhost) return true;
  return lower.size() > kLocalhost.size() + 1 && lower.ends_with(kLocalhost) &&
         lower[lower.size() - kLocalhost.size() - 1] == '.';
}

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

std::string OpenError(std::string_view url_text, std::string_view problem) {
  return "cannot open " + Quoted(url_text) + ": " + std::string(problem);
}

std::string FetchError(std::string_view url_text, std::string_view reason) {
  return "cannot fetch " + Quoted(url_text) + ": " + std::string(reason);
}

}  // namespace platform::http
