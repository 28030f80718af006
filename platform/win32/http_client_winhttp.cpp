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
#include <atomic>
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
#include "platform/http/deadline.h"
#include "platform/http/failure.h"
#include "platform/http/request_checks.h"
#include "platform/http/response.h"
#include "platform/http/url_reference.h"
#include "platform/http_client.h"
#include "platform/text/content_type.h"
#include "platform/win32/winhttp_errors.h"

namespace platform {
namespace {

constexpr DWORD kReadBytes = 64 * 1024;
constexpr const wchar_t* kLoopbackAddress = L"127.0.0.1";

// ---------------------------------------------------------------------------------------------
// Messages

constexpr std::string_view kLibrary = "WinHTTP";

// The reason of the last WinHTTP call's failure, in the project's own words ("WinHTTP error
// 12029 (cannot connect)"), since the system may have no text for WinHTTP's codes.
std::string LastErrorReason() {
  return http::LibraryErrorReason(kLibrary, GetLastError(), win32::WinHttpErrorNames());
}

// ---------------------------------------------------------------------------------------------
// URLs

// A URL taken apart as the client uses it.
struct Target {
  std::u16string url;     // the whole URL, as fetched
  std::wstring host;      // as the URL writes it, lower case
  bool loopback = false;  // a loopback name (http::IsLoopbackName), never looked up
  INTERNET_PORT port = 0;
  bool secure = false;
  bool default_port = true;
  std::wstring object;  // path and query, without the fragment, as http::RequestUrl gives it
};

// Why url is no URL that the client fetches, or its parts.
struct Parsed {
  std::optional<Target> target;
  std::string problem;
};

Parsed ParseUrl(std::u16string_view url) {
  if (std::string problem = http::UrlTextProblem(url); !problem.empty()) {
    return Parsed{std::nullopt, std::move(problem)};
  }
  const std::optional<std::string> utf8 = http::UrlUtf8(url);
  if (!utf8) return Parsed{std::nullopt, "not a valid URL"};
  // ASCII alone: WinHTTP sends it as it stands (WINHTTP_FLAG_ESCAPE_DISABLE).
  const std::string request_url = http::RequestUrl(*utf8);
  const std::wstring whole(request_url.begin(), request_url.end());
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(whole.c_str(), static_cast<DWORD>(whole.size()), 0, &parts)) {
    return Parsed{std::nullopt, LastErrorReason()};
  }
  if (parts.dwHostNameLength == 0) return Parsed{std::nullopt, "no host"};
  Target target;
  target.url = url;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  for (wchar_t& c : target.host) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  target.loopback = http::IsLoopbackName(std::u16string(target.host.begin(), target.host.end()));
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

// ---------------------------------------------------------------------------------------------
// WinHTTP handles

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

[[noreturn]] void ThrowLastError() { throw http::TransferError{LastErrorReason()}; }

void SetDword(HINTERNET handle, DWORD option, DWORD value) {
  if (!WinHttpSetOption(handle, option, &value, sizeof value)) ThrowLastError();
}

// Throws the reason of the last WinHTTP call's failure: a time-out that the deadline cut short
// is the deadline's, and one while the response is awaited or read is a stall. WinHTTP bounds
// each step by a time-out of its own, so every step gets the smaller of its time-out and what
// is left until the deadline (http::Deadline::Cap), and the clock is read again before every
// step.
[[noreturn]] void ThrowStepError(const http::Deadline& deadline, bool receiving) {
  const DWORD error = GetLastError();
  // Wine's WinHTTP reports a receive time-out as the socket's WSAETIMEDOUT.
  constexpr DWORD kSocketTimedOut = 10060;
  const bool timed_out = error == ERROR_WINHTTP_TIMEOUT || error == kSocketTimedOut;
  if (timed_out && deadline.Reached()) throw http::TransferError{deadline.Reason()};
  if (timed_out && receiving) throw http::TransferError{http::StallReason(deadline.Limits())};
  throw http::TransferError{http::LibraryErrorReason(kLibrary, error, win32::WinHttpErrorNames())};
}

// Wine's WinHTTP ends a receive that times out inside the headers as if they were whole, and
// then reports data that never came: a receive step that took its whole time-out stalled, even
// when it reports success.
class ReceiveWatch {
 public:
  // A watch from start, or from now when start is not set.
  explicit ReceiveWatch(DWORD timeout_ms,
                        std::optional<std::chrono::steady_clock::time_point> start = std::nullopt)
      : start_(start.value_or(std::chrono::steady_clock::now())), timeout_(timeout_ms) {}

  // Throws the stall, or the deadline when it has come, when the step took the whole time-out.
  void Check(const http::Deadline& deadline) const {
    if (std::chrono::steady_clock::now() - start_ < timeout_) return;
    if (deadline.Reached()) throw http::TransferError{deadline.Reason()};
    throw http::TransferError{http::StallReason(deadline.Limits())};
  }

 private:
  std::chrono::steady_clock::time_point start_;
  std::chrono::milliseconds timeout_;
};

// What WinHTTP's status callback tells of one request. The session is asynchronous: each call
// that starts a step is awaited until the callback reports the step's end. The receives while
// the body is read are reported too, and a receive of no bytes there is the server closing the
// connection before WinHTTP saw the body's end.
class RequestEvents {
 public:
  RequestEvents()
      : step_done_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        closed_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  RequestEvents(const RequestEvents&) = delete;
  RequestEvents& operator=(const RequestEvents&) = delete;
  ~RequestEvents() {
    CloseHandle(step_done_);
    CloseHandle(closed_);
  }

  // Whether the step that started (a call that returned started) ended well; when not,
  // GetLastError gives why.
  bool Await(BOOL started) {
    if (!started) return false;
    WaitForSingleObject(step_done_, INFINITE);
    if (error_ != ERROR_SUCCESS) {
      SetLastError(error_);
      return false;
    }
    return true;
  }
  DWORD Bytes() const { return bytes_; }
  std::optional<std::chrono::steady_clock::time_point> SentAt() const { return sent_at_; }
  void ReadingBody() { reading_body_ = true; }
  bool ClosedInBody() const { return closed_in_body_; }
  void AwaitClosed() { WaitForSingleObject(closed_, INFINITE); }

  static void CALLBACK Callback(HINTERNET /*handle*/, DWORD_PTR context, DWORD status, LPVOID info,
                                DWORD info_length) {
    if (context != 0) reinterpret_cast<RequestEvents*>(context)->Note(status, info, info_length);
  }

 private:
  void Note(DWORD status, LPVOID info, DWORD info_length) {
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_REQUEST_SENT:
        sent_at_ = std::chrono::steady_clock::now();
        break;
      case WINHTTP_CALLBACK_STATUS_RESPONSE_RECEIVED:
        if (reading_body_ && *static_cast<const DWORD*>(info) == 0) closed_in_body_ = true;
        break;
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        End(ERROR_SUCCESS, 0);
        break;
      case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        End(ERROR_SUCCESS, *static_cast<const DWORD*>(info));
        break;
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        End(ERROR_SUCCESS, info_length);
        break;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        End(static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError, 0);
        break;
      case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        SetEvent(closed_);
        break;
      default:
        break;
    }
  }
  void End(DWORD error, DWORD bytes) {
    error_ = error;
    bytes_ = bytes;
    SetEvent(step_done_);
  }

  HANDLE step_done_;
  HANDLE closed_;
  DWORD error_ = ERROR_SUCCESS;
  DWORD bytes_ = 0;
  std::optional<std::chrono::steady_clock::time_point> sent_at_;
  std::atomic<bool> reading_body_ = false;
  std::atomic<bool> closed_in_body_ = false;
};

// A request handle whose callback reports to its events: closed, and its closing awaited,
// before the events go.
class RequestHandle {
 public:
  explicit RequestHandle(HINTERNET handle) : handle_(handle) {}
  RequestHandle(const RequestHandle&) = delete;
  RequestHandle& operator=(const RequestHandle&) = delete;
  ~RequestHandle() {
    if (!handle_) return;
    WinHttpCloseHandle(handle_);
    if (reporting_) events_.AwaitClosed();
  }
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  RequestEvents& Events() { return events_; }
  // Has the callback report to the events.
  bool Report() {
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&events_);
    if (!WinHttpSetOption(handle_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
      return false;
    }
    if (WinHttpSetStatusCallback(handle_, &RequestEvents::Callback,
                                 WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      return false;
    }
    reporting_ = true;
    return true;
  }

 private:
  RequestEvents events_;
  HINTERNET handle_;
  bool reporting_ = false;
};

// A header of the response, as text; nothing when the response has none.
std::optional<std::wstring> QueryHeader(HINTERNET request, DWORD query) {
  DWORD bytes = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &bytes, WINHTTP_NO_HEADER_INDEX);
  const DWORD error = GetLastError();
  if (error == ERROR_WINHTTP_HEADER_NOT_FOUND) return std::nullopt;
  if (error != ERROR_INSUFFICIENT_BUFFER) {
    throw http::TransferError{
        http::LibraryErrorReason(kLibrary, error, win32::WinHttpErrorNames())};
  }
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
  return http::ContentLength(std::u16string(header->begin(), header->end()));
}

// Whether the response's body is chunked.
bool Chunked(HINTERNET request) {
  const std::optional<std::wstring> header = QueryHeader(request, WINHTTP_QUERY_TRANSFER_ENCODING);
  return header && http::EndsChunked(std::u16string(header->begin(), header->end()));
}

// The whole body of the response, refused when it is over the limit: by the length that the
// headers announce before it is read, and by its count while it arrives. WinHTTP ends a body
// that the server cuts short like a whole one, so its length is checked against the announced
// one, and a chunked body fails when the server closed the connection before WinHTTP read its
// last chunk.
std::string ReadBody(HINTERNET request, RequestEvents& events, DWORD status,
                     const http::Deadline& deadline) {
  const std::size_t max_bytes = deadline.Limits().max_body_bytes;
  // 0 when the response announces no body length: no check of it then.
  const std::uint64_t length = http::HasBody(status) ? AnnouncedLength(request).value_or(0) : 0;
  if (length > max_bytes) throw http::TransferError{http::BodyLimitReason(deadline.Limits())};
  std::string body;
  // Room for the announced body at once, so that it is held once and not grown by copies.
  body.reserve(static_cast<std::size_t>(length));
  // Read until WinHTTP reports the end, even of an empty body: only then does it return the
  // connection to its pool.
  events.ReadingBody();
  for (;;) {
    const DWORD timeout = deadline.Cap(deadline.Limits().stall);
    SetDword(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, timeout);
    const ReceiveWatch watch(timeout);
    if (!events.Await(WinHttpQueryDataAvailable(request, nullptr))) {
      ThrowStepError(deadline, true);
    }
    watch.Check(deadline);
    const DWORD available = events.Bytes();
    const std::size_t old_size = body.size();
    // One byte more than the limit leaves room for tells a body over it.
    const std::size_t room = max_bytes - old_size + 1;
    const DWORD wanted = static_cast<DWORD>(
        std::min<std::size_t>({available == 0 ? 1 : available, kReadBytes, room}));
    body.resize(old_size + wanted);
    const ReceiveWatch read_watch(timeout);
    if (!events.Await(WinHttpReadData(request, body.data() + old_size, wanted, nullptr))) {
      ThrowStepError(deadline, true);
    }
    read_watch.Check(deadline);
    const DWORD read = events.Bytes();
    body.resize(old_size + read);
    if (body.size() > max_bytes) {
      throw http::TransferError{http::BodyLimitReason(deadline.Limits())};
    }
    if (read == 0) break;
  }
  if (events.ClosedInBody() && Chunked(request)) {
    throw http::TransferError{http::CutChunkedBodyReason()};
  }
  if (body.size() < length) {
    throw http::TransferError{"connection closed after " + std::to_string(body.size()) + " of " +
                              std::to_string(length) + " body bytes"};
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
  explicit WinHttpClient(const http::HttpLimits& limits)
      : limits_(limits), run_end_(http::RunEnd(limits)) {
    // WinHTTP reads no environment variables (no proxy variables, no key log file), and the
    // system's proxy settings are not used either.
    // No user agent: WinHTTP then sends no User-Agent header. No proxy, whatever the system's
    // settings say, as on Linux.
    session_.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session_) {
      throw std::runtime_error("cannot create the HTTP client: " + LastErrorReason());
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
    Parsed parsed = ParseUrl(url);
    if (!parsed.target) throw std::runtime_error(http::OpenError(*utf8, parsed.problem));
    url_text_ = *utf8;
    target_ = *std::move(parsed.target);
    opened_ = true;
  }

  void Send() override {
    if (!opened_) throw std::runtime_error("cannot send an HTTP request that is not open");
    body_.clear();
    content_type_.clear();
    status_ = 0;
    try {
      const http::Deadline deadline(limits_, run_end_);
      Target target = target_;
      for (int redirects = 0;; ++redirects) {
        Response response = Fetch(target, deadline);
        if (!http::IsRedirect(response.status) || !response.location) {
          body_ = std::move(response.body);
          content_type_ = std::move(response.content_type);
          status_ = static_cast<int>(response.status);
          return;
        }
        if (redirects == http::kMaxRedirects) {
          throw http::TransferError{http::RedirectLimitReason()};
        }
        const std::u16string location(response.location->begin(), response.location->end());
        Parsed next = ParseUrl(http::Resolve(target.url, location));
        if (!next.target) {
          throw http::TransferError{http::RedirectRefusal(next.problem)};
        }
        target = *std::move(next.target);
      }
    } catch (const http::TransferError& e) {
      throw std::runtime_error(http::FetchError(url_text_, e.reason));
    }
  }

  std::u16string ResponseText() const override {
    const std::string content_type =
        ToUtf8(std::u16string(content_type_.begin(), content_type_.end()));
    return DecodeText(body_, ResponseCharset(content_type), InvalidBytes::kReplace);
  }

  int ResponseStatus() const override { return status_; }

 private:
  // The connection handle for the server of target; one per host and port, kept for the
  // client's life. A loopback name connects to the loopback address, never looked up.
  HINTERNET Connection(const Target& target) {
    std::wstring server = target.loopback ? std::wstring(kLoopbackAddress) : target.host;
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
  Response Fetch(const Target& target, const http::Deadline& deadline) {
    deadline.Left();
    RequestHandle request(
        WinHttpOpenRequest(Connection(target), L"GET", target.object.c_str(), nullptr,
                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                           // The object is sent as it stands: http::RequestUrl made it ASCII.
                           WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                               (target.secure ? WINHTTP_FLAG_SECURE : 0)));
    if (!request) ThrowLastError();
    HINTERNET r = request.get();
    // Set on each request: some systems do not honour a session's receive time-out. WinHTTP
    // has no rate rule: a receive that gets no byte for the stall time fails instead.
    const auto connect = static_cast<int>(deadline.Cap(limits_.connect));
    const auto receive = static_cast<int>(deadline.Cap(limits_.stall));
    if (!WinHttpSetTimeouts(r, connect, connect, receive, receive)) ThrowLastError();
    // The status line and headers within the stall time, as a silent server fails on Linux.
    SetDword(r, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(receive));
    SetDword(r, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
    SetDword(r, WINHTTP_OPTION_DISABLE_FEATURE,
             WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES);
    // The user's Windows credentials go to no server that asks for them.
    SetDword(r, WINHTTP_OPTION_AUTOLOGON_POLICY, WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH);
    if (target.loopback) {
      std::wstring host = L"Host: " + target.host;
      if (!target.default_port) host += L":" + std::to_wstring(target.port);
      if (!WinHttpAddRequestHeaders(r, host.c_str(), static_cast<DWORD>(host.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        ThrowLastError();
      }
    }
    // Wine's WinHTTP already awaits the headers in WinHttpSendRequest: the wait for them is
    // watched from the moment the request is sent, which the status callback tells.
    if (!request.Report()) ThrowLastError();
    RequestEvents& events = request.Events();
    if (!events.Await(WinHttpSendRequest(r, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                         WINHTTP_NO_REQUEST_DATA, 0, 0,
                                         reinterpret_cast<DWORD_PTR>(&events)))) {
      ThrowStepError(deadline, false);
    }
    const ReceiveWatch watch(static_cast<DWORD>(receive), events.SentAt());
    if (!events.Await(WinHttpReceiveResponse(r, nullptr))) ThrowStepError(deadline, true);
    watch.Check(deadline);
    Response response;
    response.status = QueryStatus(r);
    response.location = QueryHeader(r, WINHTTP_QUERY_LOCATION);
    response.content_type = QueryHeader(r, WINHTTP_QUERY_CONTENT_TYPE).value_or(L"");
    // A redirect's body is read too, so that its connection can serve the next request.
    response.body = ReadBody(r, events, response.status, deadline);
    return response;
  }

  http::HttpLimits limits_;
  http::Deadline::Clock::time_point run_end_;  // of every request together
  Handle session_;
  std::map<std::pair<std::wstring, INTERNET_PORT>, Handle> connections_;
  std::string url_text_;
  Target target_;
  std::string body_;
  std::wstring content_type_;
  int status_ = 0;
  bool opened_ = false;
};

// The client stays where it was made: its handles belong to this object.
static_assert(!std::is_copy_constructible_v<WinHttpClient> &&
              !std::is_move_constructible_v<WinHttpClient>);

}  // namespace

std::unique_ptr<HttpClient> CreateHttpClient(const http::HttpLimits& limits) {
  return std::make_unique<WinHttpClient>(limits);
}

}  // namespace platform
