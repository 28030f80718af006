/*
 * Checks the URL text, method, scheme and host of a request and words the errors about them. The
 * checks return a result, except CheckMethod, which throws the text that OpenError builds.
 * DeadlineReason and BodyLimitReason take their figures from the limits passed in and give only a
 * reason, without the URL. Nothing here keeps state between calls.
 */
#include "platform/http_common.h"

#include <algorithm>
#include <stdexcept>

#include "platform/charset.h"
#include "platform/messages.h"
#include "platform/text/utf16.h"

namespace platform::http {
namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A to Z change, whatever the locale; bytes above ASCII stay as they are.
std::string AsciiLower(std::string_view s) {
  std::string lower(s);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return AsciiLower(c); });
  return lower;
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
  // MiB is tried before KiB because a whole number of MiB is also one of KiB: 1572864 bytes fail
  // here and become 1536 KiB. Zero divides evenly by both, hence its own test.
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
    // Stepping over the second half of a pair keeps the next turn from taking it for an unpaired
    // surrogate.
    if (PairAt(url, i)) {
      ++i;
    } else if (IsSurrogate(c)) {
      return std::nullopt;
    }
  }
  return ToUtf8(url);
}

void CheckMethod(std::u16string_view method, std::string_view url_text) {
  // The comparison is exact, so "get" in lower case is refused as well.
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
  // The size test demands at least one character before the dot and keeps the index below from
  // wrapping: a.localhost passes, while .localhost and xlocalhost do not.
  return lower.size() > kLocalhost.size() + 1 && lower.ends_with(kLocalhost) &&
         lower[lower.size() - kLocalhost.size() - 1] == '.';
}

std::string OpenError(std::string_view url_text, std::string_view problem) {
  return "cannot open " + Quoted(url_text) + ": " + std::string(problem);
}

std::string FetchError(std::string_view url_text, std::string_view reason) {
  return "cannot fetch " + Quoted(url_text) + ": " + std::string(reason);
}

}  // namespace platform::http
