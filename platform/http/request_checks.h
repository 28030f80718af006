#pragma once
// What an HTTP client takes before it sends anything: the method, the URL's text and scheme,
// and the host names that it reaches without a look-up.
//
// Example: UrlTextProblem(u"ftp://127.0.0.1/x") gives "scheme ftp is not http or https", and
// IsLoopbackName("Twitter.LOCALHOST.") is true.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

// url as UTF-8; nothing when it holds an unpaired surrogate or a NUL, which no URL holds.
std::optional<std::string> UrlUtf8(std::u16string_view url);

// Throws std::runtime_error "cannot open URL: invalid method M" unless method is "GET", the one
// method the program uses.
void CheckMethod(std::u16string_view method, std::string_view url_text);

// Whether a URL's scheme is one that the client fetches and follows redirects to (http or
// https, any case).
bool IsAllowedScheme(std::string_view scheme);

// Why url is no URL that the client fetches, by its text alone: "not a valid URL" when it holds
// a space or a control character, "no scheme", SchemeRefusal of its scheme ("?" for one that is
// not ASCII), or NonAsciiHostRefusal when its host name is not ASCII. Empty when it passes; the
// system's URL parser checks the rest.
std::string UrlTextProblem(std::u16string_view url);

// "the host name is not ASCII: give it in its IDNA form (xn--...)". The client converts no host
// name: an internationalised name is taken in the ASCII form that its owner registered.
std::string NonAsciiHostRefusal();

// The URL that the client asks for, from url in UTF-8: each byte of a character that is not
// ASCII as a percent triplet in upper case, anywhere in the URL; ASCII as it stands.
// Example: RequestUrl("http://a/\u5c71?q=\u592a") gives "http://a/%E5%B1%B1?q=%E5%A4%AA".
std::string RequestUrl(std::string_view url);

// A URL that the client fetches, taken apart once: what a system's library connects to and
// asks for.
// Example: CheckHop(u"http://u:p@Twitter.localhost:8080/a?b#c") gives the hop {host
// "twitter.localhost", port 8080, loopback, target "/a?b"}, whose Address() is
// "http://twitter.localhost:8080/a?b".
struct Hop {
  std::u16string url;  // as given, for a Location to be resolved against
  bool secure = false;
  std::string host;  // in lower case; an IPv6 address in its brackets
  std::uint16_t port = 0;
  bool default_port = true;  // the port is the scheme's own (80 or 443)
  bool loopback = false;     // a loopback name (IsLoopbackName), never looked up
  std::string target;        // path and query as RequestUrl gives them, "/" for none

  // The URL to send: scheme, host, port and target, without a user name, password or fragment.
  std::string Address() const;
};

// The hop of url, or why the client does not fetch it: UrlTextProblem's reasons, "no host",
// InvalidHostReason for a host that is no name, IPv4 or IPv6 address (an empty label such as
// that of "x.localhost.." included), or "invalid port number". problem is empty for a hop.
struct HopCheck {
  std::optional<Hop> hop;
  std::string problem;
  std::string utf8{};  // the URL in UTF-8 (UrlUtf8), for a message; empty when it has none
};
HopCheck CheckHop(std::u16string_view url);

// Whether host is "localhost" or a name under it ("twitter.localhost"), any case, with or
// without the root label's dot: such names are the loopback address and are never looked up.
bool IsLoopbackName(std::string_view host);
// The same of a host as UTF-16; false for one that is not ASCII.
bool IsLoopbackName(std::u16string_view host);

}  // namespace platform::http
