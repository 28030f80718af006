#pragma once
// What every HTTP client of the platform layer shares: its limits, the checks of a URL and a
// method, the charset of a response, and the wording of its messages.

#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

inline constexpr long kConnectTimeoutSeconds = 60;
inline constexpr long kStallBytesPerSecond = 1;  // below this rate for kStallSeconds: stalled
inline constexpr long kStallSeconds = 30;
inline constexpr int kMaxRedirects = 10;

// url as UTF-8; nothing when it holds an unpaired surrogate or a NUL, which no URL holds.
std::optional<std::string> UrlUtf8(std::u16string_view url);

// Throws std::runtime_error "cannot open URL: invalid method M" unless method is "GET", the one
// method the program uses.
void CheckMethod(std::u16string_view method, std::string_view url_text);

// Whether a URL's scheme is one that the client fetches and follows redirects to (http or
// https, any case).
bool IsAllowedScheme(std::string_view scheme);

// Whether host is "localhost" or a name under it ("twitter.localhost"), any case: such names
// are the loopback address and are never looked up.
bool IsLoopbackName(std::string_view host);

// The charset name, as EncodeText and DecodeText know it, of a response with the Content-Type
// header content_type; UTF-8 when it gives none or one that the system does not know. Example:
// "text/html; charset=Shift_JIS" gives "CP932".
std::string ResponseCharset(std::string_view content_type);

// The value of the charset parameter of a Content-Type header, quotes removed; empty when there
// is none. Example: "text/html;charset=\"SJIS\"" gives "SJIS".
std::string_view CharsetParameter(std::string_view content_type);

// "cannot open URL: PROBLEM", for a URL that the client refuses; the URL as Quoted gives it
// (platform/messages.h).
std::string OpenError(std::string_view url_text, std::string_view problem);
// "cannot fetch URL: REASON", for a transfer that failed; the URL as Quoted gives it.
std::string FetchError(std::string_view url_text, std::string_view reason);

}  // namespace platform::http
