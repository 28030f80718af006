// The HTTP client over WinHTTP, the system's own HTTP stack.
//
// One session for the client's life, and one connection handle per server, so that WinHTTP
// keeps the socket alive between requests. WinHTTP's own redirect handling is off: the client
// follows redirects itself, so that every hop goes through the same checks (http and https only,
// at most http::kMaxRedirects) and the same loopback rule: a host under "localhost" is reached
// at 127.0.0.1 without a name lookup, with the name in the Host header.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/http_common.h"
#include "platform/text/content_type.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kReadBytes = 64 * 1024;
constexpr const wchar_t* kLoopbackAddress = L"127.0.0.1";

// ---------------------------------------------------------------------------------------------
// Messages

struct ErrorName {
  DWORD code;
  std::string_view name;
};

constexpr std::array<ErrorName, 22> kErrorNames{{
    {ERROR_NOT_ENOUGH_MEMORY, "out of memory"},
    {ERROR_WINHTTP_OUT_OF_HANDLES, "out of handles"},
    {ERROR_WINHTTP_TIMEOUT, "timed out"},
    {ERROR_WINHTTP_INTERNAL_ERROR, "internal error"},
    {ERROR_WINHTTP_INVALID_URL, "invalid URL"},
    {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "unrecognized scheme"},
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, "cannot resolve the host name"},
    {ERROR_WINHTTP_OPERATION_CANCELLED, "operation cancelled"},
    {ERROR_WINHTTP_CANNOT_CONNECT, "cannot connect"},
    {ERROR_WINHTTP_CONNECTION_ERROR, "connection reset or closed"},
    {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, "TLS certificate expired or not yet valid"},
    {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, "TLS certificate is for another host"},
    {ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED, "server asks for a client certificate"},
    {ERROR_WINHTTP_SECURE_INVALID_CA, "TLS certificate from an untrusted authority"},
    {ERROR_WINHTTP_SECURE_CERT_REV_FAILED, "TLS certificate revocation check failed"},
    {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "invalid server response"},
    {ERROR_WINHTTP_REDIRECT_FAILED, "redirect failed"},
    {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, "TLS channel error"},
    {ERROR_WINHTTP_SECURE_INVALID_CERT, "invalid TLS certificate"},
    {ERROR_WINHTTP_SECURE_CERT_REVOKED, "TLS certificate revoked"},
    {ERROR_WINHTTP_SECURE_FAILURE, "TLS certificate or channel failure"},
    {ERROR_WINHTTP_HEADER_SIZE_OVERFLOW, "response headers too large"},
}};

// "WinHTTP error 12029 (cannot connect)": the project's own words, since the system may have no
// text for WinHTTP's codes.
std::string ErrorReason(DWORD code) {
  std::string reason = "WinHTTP error " + std::to_string(code);
  for (const ErrorName& entry : kErrorNames) {
    if (entry.code == code) return reason + " (" + std::string(entry.name) + ")";
  }
  return reason;
}

// ---------------------------------------------------------------------------------------------
// Text

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
std::u16string Utf16(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

std::wstring AsciiLower(std::wstring_view text) {
  std::wstring lower(text);
  for (wchar_t& c : lower) c = AsciiLower(c);
  return lower;
}

// ASCII text as a narrow string; nothing when it holds anything else.
std::optional<std::string> AsciiText(std::wstring_view text) {
  std::string ascii;
  ascii.reserve(text.size());
  for (const wchar_t c : text) {
    if (c > 0x7F) return std::nullopt;
    ascii += static_cast<char>(c);
  }
  return ascii;
}

// Whether text holds a space or a control character, which no URL holds as it stands.
bool HoldsSpaceOrControl(std::wstring_view text) {
  for (const wchar_t c : text) {
    if (c <= 0x20 || c == 0x7F) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// URLs

// A URL taken apart as the client uses it.
struct Target {
  std::wstring url;   // the whole URL, as fetched
  std::wstring host;  // as the URL writes it, lower case
  INTERNET_PORT port = 0;
  bool secure = false;
  bool default_port = true;
  std::wstring object;  // path and query, without the fragment
};

// Why url is no URL that the client fetches, or its parts.
struct Parsed {
  std::optional<Target> target;
  std::string problem;
};

Parsed Problem(std::string problem) { return Parsed{std::nullopt, std::move(problem)}; }

Parsed ParseUrl(std::wstring_view url) {
  if (HoldsSpaceOrControl(url)) return Problem("not a valid URL");
  const std::size_t colon = url.find(L':');
  if (colon == std::wstring_view::npos) return Problem("no scheme");
  const std::optional<std::string> scheme = AsciiText(url.substr(0, colon));
  if (!scheme || !http::IsAllowedScheme(*scheme)) {
    return Problem("scheme " + (scheme ? *scheme : std::string("?")) + " is not http or https");
  }
  const std::wstring whole(url);
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(whole.c_str(), static_cast<DWORD>(whole.size()), 0, &parts)) {
    return Problem(ErrorReason(GetLastError()));
  }
  if (parts.dwHostNameLength == 0) return Problem("no host");
  Target target;
  target.url = whole;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  target.host = AsciiLower(std::wstring_view(parts.lpszHostName, parts.dwHostNameLength));
  target.port = parts.nPort;
  target.default_port =
      parts.nPort == (target.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
  std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
  object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  object = object.substr(0, object.find(L'#'));
  if (object.empty()) object = L"/";
  target.object = std::move(object);
  return Parsed{std::move(target), {}};
}

// The scheme of a URL reference ("https" of "https://a/b"); empty for a relative reference.
std::wstring_view SchemeOf(std::wstring_view reference) {
  for (std::size_t i = 0; i < reference.size(); ++i) {
    const wchar_t c = reference[i];
    const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    if (c == L':') return i == 0 ? std::wstring_view() : reference.substr(0, i);
    if (!letter && (i == 0 || !((c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.'))) {
      return {};
    }
  }
  return {};
}

// path with its "." and ".." segments removed.
std::wstring RemoveDotSegments(std::wstring_view path) {
  std::wstring out;
  while (!path.empty()) {
    if (path.starts_with(L"../")) {
      path.remove_prefix(3);
    } else if (path.starts_with(L"./")) {
      path.remove_prefix(2);
    } else if (path.starts_with(L"/./")) {
      path.remove_prefix(2);
    } else if (path == L"/.") {
      path = L"/";
    } else if (path.starts_with(L"/../") || path == L"/..") {
      path = path.size() == 3 ? std::wstring_view(L"/") : path.substr(3);
      const std::size_t slash = out.rfind(L'/');
      out.erase(slash == std::wstring::npos ? 0 : slash);
    } else if (path == L"." || path == L"..") {
      path = {};
    } else {
      const std::size_t next = path.find(L'/', 1);
      out.append(path.substr(0, next));
      path.remove_prefix(next == std::wstring_view::npos ? path.size() : next);
    }
  }
  return out;
}

// The URL that the reference location stands for, relative to base (an absolute http or https
// URL without a fragment of interest).
std::wstring Resolve(std::wstring_view base, std::wstring_view location) {
  location = location.substr(0, location.find(L'#'));
  if (!SchemeOf(location).empty()) return std::wstring(location);
  const std::size_t scheme_end = base.find(L':');
  const std::wstring_view scheme = base.substr(0, scheme_end + 1);  // "http:"
  if (location.starts_with(L"//")) return std::wstring(scheme) + std::wstring(location);
  const std::size_t authority_end = base.find_first_of(L"/?#", scheme_end + 3);
  const std::wstring_view authority = base.substr(0, authority_end);  // "http://host:port"
  std::wstring_view base_rest =
      authority_end == std::wstring_view::npos ? std::wstring_view() : base.substr(authority_end);
  base_rest = base_rest.substr(0, base_rest.find(L'#'));
  const std::wstring_view base_path = base_rest.substr(0, base_rest.find(L'?'));
  if (location.empty()) return std::wstring(authority) + std::wstring(base_rest);
  if (location.starts_with(L'?')) {
    return std::wstring(authority) + std::wstring(base_path) + std::wstring(location);
  }
  const std::size_t query = location.find(L'?');
  const std::wstring_view path = location.substr(0, query);
  const std::wstring_view rest =
      query == std::wstring_view::npos ? std::wstring_view() : location.substr(query);
  std::wstring merged;
  if (path.starts_with(L'/')) {
    merged = path;
  } else {
    const std::size_t slash = base_path.rfind(L'/');
    merged = slash == std::wstring_view::npos ? std::wstring(L"/")
                                              : std::wstring(base_path.substr(0, slash + 1));
    merged += path;
  }
  return std::wstring(authority) + RemoveDotSegments(merged) + std::wstring(rest);
}

bool IsRedirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Whether a response of status has a body at all.
bool HasBody(DWORD status) { return status >= 200 && status != 204 && status != 304; }

// ---------------------------------------------------------------------------------------------
// WinHTTP handles

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// A failed transfer: the reason, for the message that names the URL.
struct TransferError {
  std::string reason;
};

[[noreturn]] void ThrowTransfer(std::string reason) { throw TransferError{std::move(reason)}; }
[[noreturn]] void ThrowLastError() { ThrowTransfer(ErrorReason(GetLastError())); }

void SetDword(HINTERNET handle, DWORD option, DWORD value) {
  if (!WinHttpSetOption(handle, option, &value, sizeof value)) ThrowLastError();
}

// The time one request has: WinHTTP bounds each step by a time-out of its own, so every step
// gets the smaller of its time-out and what is left until the deadline, and the clock is read
// again before every step.
class Deadline {
 public:
  explicit Deadline(const http::HttpLimits& limits)
      : limits_(limits), end_(Clock::now() + limits.deadline) {}

  // The milliseconds left, rounded up; throws the deadline's reason when none are.
  DWORD Left() const {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now());
    if (left.count() <= 0) ThrowTransfer(http::DeadlineReason(limits_));
    return static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(left.count(), MAXDWORD));
  }
  // A step's time-out, capped by what is left.
  DWORD Cap(std::chrono::milliseconds timeout) const {
    return std::min(Left(), static_cast<DWORD>(timeout.count()));
  }

  // Throws the reason of the last WinHTTP call's failure: a time-out that the deadline cut
  // short is the deadline's.
  [[noreturn]] void ThrowLastError() const {
    const DWORD error = GetLastError();
    // A step's time-out may end a few milliseconds before the clock reaches the deadline.
    constexpr std::chrono::milliseconds kSlack{50};
    // Wine's WinHTTP reports a receive time-out as the socket's WSAETIMEDOUT.
    constexpr DWORD kSocketTimedOut = 10060;
    const bool timed_out = error == ERROR_WINHTTP_TIMEOUT || error == kSocketTimedOut;
    if (timed_out && Clock::now() + kSlack >= end_) {
      ThrowTransfer(http::DeadlineReason(limits_));
    }
    ThrowTransfer(ErrorReason(error));
  }

  const http::HttpLimits& Limits() const { return limits_; }

 private:
  http::HttpLimits limits_;
  Clock::time_point end_;
};

// A header of the response, as text; nothing when the response has none.
std::optional<std::wstring> QueryHeader(HINTERNET request, DWORD query) {
  DWORD bytes = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &bytes, WINHTTP_NO_HEADER_INDEX);
  const DWORD error = GetLastError();
  if (error == ERROR_WINHTTP_HEADER_NOT_FOUND) return std::nullopt;
  if (error != ERROR_INSUFFICIENT_BUFFER) ThrowTransfer(ErrorReason(error));
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes,
                           WINHTTP_NO_HEADER_INDEX)) {
    ThrowLastError();
  }
  value.resize(bytes / sizeof(wchar_t));
  return value;
}

DWORD QueryStatus(HINTERNET request) {
  DWORD status = 0;
  DWORD bytes = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &bytes,
                           WINHTTP_NO_HEADER_INDEX)) {
    ThrowLastError();
  }
  return status;
}

// The Content-Length of the response; nothing when it gives none, or a chunked body, whose
// length is not announced.
std::optional<std::uint64_t> AnnouncedLength(HINTERNET request) {
  if (QueryHeader(request, WINHTTP_QUERY_TRANSFER_ENCODING)) return std::nullopt;
  const std::optional<std::wstring> header = QueryHeader(request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (!header) return std::nullopt;
  const std::optional<std::string> digits = AsciiText(*header);
  if (!digits) return std::nullopt;
  std::uint64_t length = 0;
  const auto [end, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), length);
  if (ec != std::errc() || end != digits->data() + digits->size()) return std::nullopt;
  return length;
}

// The whole body of the response, refused when it is over the limit: by the length that the
// headers announce before it is read, and by its count while it arrives. WinHTTP ends a body
// that the server cuts short like a whole one, so its length is checked against the announced
// one.
std::string ReadBody(HINTERNET request, DWORD status, const Deadline& deadline) {
  const std::size_t max_bytes = deadline.Limits().max_body_bytes;
  // 0 when the response announces no body length: no check of it then.
  const std::uint64_t length = HasBody(status) ? AnnouncedLength(request).value_or(0) : 0;
  if (length > max_bytes) ThrowTransfer(http::BodyLimitReason(deadline.Limits()));
  std::string body;
  // Room for the announced body at once, so that it is held once and not grown by copies.
  body.reserve(static_cast<std::size_t>(length));
  // Read until WinHTTP reports the end, even of an empty body: only then does it return the
  // connection to its pool.
  for (;;) {
    SetDword(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, deadline.Cap(deadline.Limits().stall));
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) deadline.ThrowLastError();
    const std::size_t old_size = body.size();
    // One byte more than the limit leaves room for tells a body over it.
    const std::size_t room = max_bytes - old_size + 1;
    const DWORD wanted = static_cast<DWORD>(
        std::min<std::size_t>({available == 0 ? 1 : available, kReadBytes, room}));
    body.resize(old_size + wanted);
    DWORD read = 0;
    if (!WinHttpReadData(request, body.data() + old_size, wanted, &read)) {
      deadline.ThrowLastError();
    }
    body.resize(old_size + read);
    if (body.size() > max_bytes) ThrowTransfer(http::BodyLimitReason(deadline.Limits()));
    if (read == 0) break;
  }
  if (body.size() < length) {
    ThrowTransfer("connection closed after " + std::to_string(body.size()) + " of " +
                  std::to_string(length) + " body bytes");
  }
  return body;
}

// A response as the client keeps it.
struct Response {
  DWORD status = 0;
  std::optional<std::wstring> location;
  std::wstring content_type;
  std::string body;
};

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(const http::HttpLimits& limits) : limits_(limits) {
    // WinHTTP reads no environment variables (no proxy variables, no key log file), and the
    // system's proxy settings are not used either.
    // No user agent: WinHTTP then sends no User-Agent header. No proxy, whatever the system's
    // settings say, as on Linux.
    session_.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session_) {
      throw std::runtime_error("cannot create the HTTP client: " + ErrorReason(GetLastError()));
    }
  }
  WinHttpClient(const WinHttpClient&) = delete;
  WinHttpClient& operator=(const WinHttpClient&) = delete;

  void Open(std::u16string_view method, std::u16string_view url) override {
    opened_ = false;
    body_.clear();
    content_type_.clear();
    const std::optional<std::string> utf8 = http::UrlUtf8(url);
    if (!utf8) throw std::runtime_error(http::OpenError(ToUtf8(url), "not a valid URL"));
    http::CheckMethod(method, *utf8);
    Parsed parsed = ParseUrl(Wide(url));
    if (!parsed.target) throw std::runtime_error(http::OpenError(*utf8, parsed.problem));
    url_text_ = *utf8;
    target_ = *std::move(parsed.target);
    opened_ = true;
  }

  void Send() override {
    if (!opened_) throw std::runtime_error("cannot send an HTTP request that is not open");
    body_.clear();
    content_type_.clear();
    try {
      const Deadline deadline(limits_);
      Target target = target_;
      for (int redirects = 0;; ++redirects) {
        Response response = Fetch(target, deadline);
        if (!IsRedirect(response.status) || !response.location) {
          body_ = std::move(response.body);
          content_type_ = std::move(response.content_type);
          return;
        }
        if (redirects == http::kMaxRedirects) {
          ThrowTransfer("more than " + std::to_string(http::kMaxRedirects) + " redirects");
        }
        Parsed next = ParseUrl(Resolve(target.url, *response.location));
        if (!next.target) ThrowTransfer("redirected to a URL that is refused: " + next.problem);
        target = *std::move(next.target);
      }
    } catch (const TransferError& e) {
      throw std::runtime_error(http::FetchError(url_text_, e.reason));
    }
  }

  std::u16string ResponseText() const override {
    const std::string content_type = ToUtf8(Utf16(content_type_));
    return DecodeText(body_, ResponseCharset(content_type), InvalidBytes::kReplace);
  }

 private:
  // The connection handle for the server of target; one per host and port, kept for the
  // client's life. A loopback name connects to the loopback address, never looked up.
  HINTERNET Connection(const Target& target) {
    const std::optional<std::string> ascii_host = AsciiText(target.host);
    const bool loopback = ascii_host && http::IsLoopbackName(*ascii_host);
    std::wstring server = loopback ? std::wstring(kLoopbackAddress) : target.host;
    // WinHttpCrackUrl gives an IPv6 literal in its brackets; WinHttpConnect takes it without.
    if (server.size() > 2 && server.front() == L'[' && server.back() == L']') {
      server = server.substr(1, server.size() - 2);
    }
    auto key = std::make_pair(server, target.port);
    if (const auto found = connections_.find(key); found != connections_.end()) {
      return found->second.get();
    }
    Handle connection(WinHttpConnect(session_.get(), server.c_str(), target.port, 0));
    if (!connection) ThrowLastError();
    return connections_.emplace(std::move(key), std::move(connection)).first->second.get();
  }

  // One GET of target, its body read whole; no redirect followed.
  Response Fetch(const Target& target, const Deadline& deadline) {
    deadline.Left();
    const Handle request(WinHttpOpenRequest(
        Connection(target), L"GET", target.object.c_str(), nullptr, WINHTTP_NO_REFERER,
        WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) ThrowLastError();
    HINTERNET r = request.get();
    // Set on each request: some systems do not honour a session's receive time-out. WinHTTP
    // has no rate rule: a receive that gets no byte for the stall time fails instead.
    const auto connect = static_cast<int>(deadline.Cap(limits_.connect));
    const auto receive = static_cast<int>(deadline.Cap(limits_.stall));
    if (!WinHttpSetTimeouts(r, connect, connect, receive, receive)) ThrowLastError();
    // All the headers within what is left, however slowly they come.
    SetDword(r, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, deadline.Left());
    SetDword(r, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
    SetDword(r, WINHTTP_OPTION_DISABLE_FEATURE,
             WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES);
    // The user's Windows credentials go to no server that asks for them.
    SetDword(r, WINHTTP_OPTION_AUTOLOGON_POLICY, WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH);
    const std::optional<std::string> ascii_host = AsciiText(target.host);
    if (ascii_host && http::IsLoopbackName(*ascii_host)) {
      std::wstring host = L"Host: " + target.host;
      if (!target.default_port) host += L":" + std::to_wstring(target.port);
      if (!WinHttpAddRequestHeaders(r, host.c_str(), static_cast<DWORD>(host.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        ThrowLastError();
      }
    }
    if (!WinHttpSendRequest(r, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                            0)) {
      deadline.ThrowLastError();
    }
    if (!WinHttpReceiveResponse(r, nullptr)) deadline.ThrowLastError();
    Response response;
    response.status = QueryStatus(r);
    response.location = QueryHeader(r, WINHTTP_QUERY_LOCATION);
    response.content_type = QueryHeader(r, WINHTTP_QUERY_CONTENT_TYPE).value_or(L"");
    // A redirect's body is read too, so that its connection can serve the next request.
    response.body = ReadBody(r, response.status, deadline);
    return response;
  }

  http::HttpLimits limits_;
  Handle session_;
  std::map<std::pair<std::wstring, INTERNET_PORT>, Handle> connections_;
  std::string url_text_;
  Target target_;
  std::string body_;
  std::wstring content_type_;
  bool opened_ = false;
};

// The client stays where it was made: its handles belong to this object.
static_assert(!std::is_copy_constructible_v<WinHttpClient> &&
              !std::is_move_constructible_v<WinHttpClient>);

}  // namespace

std::unique_ptr<HttpClient> CreateHttpClientWithLimits(const http::HttpLimits& limits) {
  return std::make_unique<WinHttpClient>(limits);
}

std::unique_ptr<HttpClient> CreateHttpClient() {
  return CreateHttpClientWithLimits(http::kDefaultHttpLimits);
}

}  // namespace platform
