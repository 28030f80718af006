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
  // Only text is folded, so lower_case must hold no capitals. Giving both ends makes texts of
  // different lengths unequal instead of reading past the shorter one.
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
  // Without "//" after the first colon the result is empty, which passes the ASCII test in
  // UrlTextProblem.
  if (colon == std::u16string_view::npos || url.substr(colon + 1, 2) != u"//") return {};
  const std::size_t start = colon + 3;
  // The authority is cut off before the search for '@', so that one in a path or query is not
  // taken for the end of the user part.
  const std::size_t end = url.find_first_of(u"/?#", start);
  std::u16string_view authority =
      url.substr(start, end == std::u16string_view::npos ? end : end - start);
  if (const std::size_t at = authority.rfind(u'@'); at != std::u16string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  return authority;
}

constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";

bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether host is a name of labels (letters, digits, "-" and "_") between single dots, with at
// most one dot at the end for the root; or an IPv6 address in brackets, of hex digits, ":" and
// "." (the system's parser checks the rest of it).
bool IsValidHost(std::string_view host) {
  if (host.starts_with('[')) {
    return host.size() > 2 && host.ends_with(']') &&
           std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                    c == ':' || c == '.';
           });
  }
  if (host.ends_with('.')) host.remove_suffix(1);  // the root label
  if (host.empty()) return false;
  std::size_t label = 0;  // the length of the label so far
  for (const char c : host) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
    } else if (IsAsciiLetterOrDigit(c) || c == '-' || c == '_') {
      ++label;
    } else {
      return false;
    }
  }
  return label != 0;
}

// The port of an authority's ":PORT"; nothing when it is not a number from 1 to 65535.
std::optional<std::uint16_t> PortNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned port = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port == 0 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

// CheckHop of url, whose UTF-8 utf8 is.
HopCheck TakeApart(std::u16string_view url, std::string_view utf8) {
  if (std::string problem = UrlTextProblem(url); !problem.empty()) {
    return {std::nullopt, std::move(problem)};
  }
  const std::string request_url = RequestUrl(utf8);
  const std::string_view text = request_url;
  const std::size_t colon = text.find(':');  // UrlTextProblem found it, and an allowed scheme
  Hop hop;
  hop.url = url;
  hop.secure = colon == 5;  // "https", as "http" has 4 letters
  if (text.substr(colon + 1, 2) != "//") return {std::nullopt, "no host"};
  const std::size_t start = colon + 3;
  const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
  std::string_view authority = text.substr(start, end - start);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  // The port's colon: the last one, unless it is inside an IPv6 address's brackets.
  std::size_t port_colon = authority.rfind(':');
  if (port_colon != std::string_view::npos &&
      authority.find(']', port_colon) != std::string_view::npos) {
    port_colon = std::string_view::npos;
  }
  const std::string_view host = authority.substr(0, port_colon);
  if (host.empty()) return {std::nullopt, "no host"};
  if (!IsValidHost(host)) return {std::nullopt, InvalidHostReason()};
  hop.default_port = true;
  hop.port = hop.secure ? 443 : 80;
  if (port_colon != std::string_view::npos && port_colon + 1 < authority.size()) {
    const std::optional<std::uint16_t> port = PortNumber(authority.substr(port_colon + 1));
    if (!port) return {std::nullopt, "invalid port number"};
    hop.default_port = *port == hop.port;
    hop.port = *port;
  }
  hop.host.reserve(host.size());
  for (const char c : host) hop.host += AsciiLower(c);
  hop.loopback = IsLoopbackName(hop.host);
  const std::string_view rest = text.substr(end);
  std::string_view target = rest.substr(0, rest.find('#'));
  if (!target.starts_with('/')) hop.target = "/";
  hop.target += target;
  return {std::move(hop), {}};
}

}  // namespace

std::string Hop::Address() const {
  std::string address = secure ? "https://" : "http://";
  address += host;
  address += ':';
  address += std::to_string(port);
  address += target;
  return address;
}

HopCheck CheckHop(std::u16string_view url) {
  std::optional<std::string> utf8 = UrlUtf8(url);
  if (!utf8) return {std::nullopt, "not a valid URL"};
  HopCheck check = TakeApart(url, *utf8);
  check.utf8 = *std::move(utf8);
  return check;
}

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
  // The comparison is exact: "get" is refused.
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
  const std::u16string_view host = HostAndPortOf(url);
  if (!std::all_of(host.begin(), host.end(), [](char16_t c) { return c <= 0x7F; })) {
    return NonAsciiHostRefusal();
  }
  return {};
}

std::string NonAsciiHostRefusal() {
  return "the host name is not ASCII: give it in its IDNA form (xn--...)";
}

std::string RequestUrl(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (const char c : url) {
    // char may be signed; without the cast a byte such as 0xE5 could be negative, pass the test
    // below 0x80 and go out unescaped. As unsigned it splits into 14 and 5 and gives "%E5". A '%'
    // already in the URL is ASCII and is not escaped again.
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
  // Removes one dot only, so "localhost.." does not match.
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);  // the root label
  if (EqualsInAnyCase(host, kLocalhost)) return true;
  // Asks for at least one character before the dot: "a.localhost" has 11 characters against the 10
  // that must be exceeded, ".localhost" just 10. The last test, for the dot itself, keeps
  // "mylocalhost" out.
  return host.size() > kLocalhost.size() + 1 &&
         EqualsInAnyCase(host.substr(host.size() - kLocalhost.size()), kLocalhost) &&
         host[host.size() - kLocalhost.size() - 1] == '.';
}

bool IsLoopbackName(std::u16string_view host) {
  const std::optional<std::string> ascii = AsciiText(host);
  return ascii && IsLoopbackName(*ascii);
}

}  // namespace platform::http
