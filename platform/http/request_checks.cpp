#include "platform/http/request_checks.h"

#include <algorithm>
#include <stdexcept>

#include "codepage/utf16.h"
#include "platform/charset.h"
#include "platform/http/failure.h"

namespace platform::http {
namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether text is lower_case in any case of its ASCII letters.
bool EqualsInAnyCase(std::string_view text, std::string_view lower_case) {
  return std::equal(text.begin(), text.end(), lower_case.begin(), lower_case.end(),
                    [](char a, char b) { return AsciiLower(a) == b; });
}

// ASCII text as a narrow string; nothing when it holds anything else.
std::optional<std::string> AsciiText(std::u16string_view text) {
  std::string ascii;
  ascii.reserve(text.size());
  for (const char16_t c : text) {
    if (c > 0x7F) return std::nullopt;
    ascii += static_cast<char>(c);
  }
  return ascii;
}

// Whether text holds a space or a control character, which no URL holds as it stands.
bool HoldsSpaceOrControl(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) { return c <= 0x20 || c == 0x7F; });
}

// The host of an absolute URL ("a.example" of "http://u:p@a.example:80/x"), with its port;
// empty when it has no authority.
std::u16string_view HostAndPortOf(std::u16string_view url) {
  const std::size_t colon = url.find(u':');
  if (colon == std::u16string_view::npos || url.substr(colon + 1, 2) != u"//") return {};
  const std::size_t start = colon + 3;
  const std::size_t end = url.find_first_of(u"/?#", start);
  std::u16string_view authority =
      url.substr(start, end == std::u16string_view::npos ? end : end - start);
  if (const std::size_t at = authority.rfind(u'@'); at != std::u16string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  return authority;
}

constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";

}  // namespace

std::optional<std::string> UrlUtf8(std::u16string_view url) {
  for (std::size_t i = 0; i < url.size(); ++i) {
    const char16_t c = url[i];
    if (c == 0) return std::nullopt;
    if (codepage::PairAt(url, i)) {
      ++i;
    } else if (codepage::IsSurrogate(c)) {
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
  return EqualsInAnyCase(scheme, "http") || EqualsInAnyCase(scheme, "https");
}

std::string UrlTextProblem(std::u16string_view url) {
  if (HoldsSpaceOrControl(url)) return "not a valid URL";
  const std::size_t colon = url.find(u':');
  if (colon == std::u16string_view::npos) return "no scheme";
  const std::optional<std::string> scheme = AsciiText(url.substr(0, colon));
  if (!scheme) return SchemeRefusal("?");
  if (!IsAllowedScheme(*scheme)) return SchemeRefusal(*scheme);
  if (!AsciiText(HostAndPortOf(url))) return NonAsciiHostRefusal();
  return {};
}

std::string NonAsciiHostRefusal() {
  return "the host name is not ASCII: give it in its IDNA form (xn--...)";
}

std::string RequestUrl(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += '%';
      out += kUpperHexDigits[byte >> 4];
      out += kUpperHexDigits[byte & 0xF];
    }
  }
  return out;
}

bool IsLoopbackName(std::string_view host) {
  constexpr std::string_view kLocalhost = "localhost";
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);  // the root label
  if (EqualsInAnyCase(host, kLocalhost)) return true;
  return host.size() > kLocalhost.size() + 1 &&
         EqualsInAnyCase(host.substr(host.size() - kLocalhost.size()), kLocalhost) &&
         host[host.size() - kLocalhost.size() - 1] == '.';
}

bool IsLoopbackName(std::u16string_view host) {
  const std::optional<std::string> ascii = AsciiText(host);
  return ascii && IsLoopbackName(*ascii);
}

}  // namespace platform::http
