// The HTTP transport over WinHTTP, the system's own HTTP stack.
//
// One session for the client's life, and one connection handle per server, so that WinHTTP
// keeps the socket alive between requests. WinHTTP's own redirect handling is off: the client
// (platform/http/client.cpp) follows redirects and holds each response to its rules. A host
// under "localhost" is reached at 127.0.0.1 without a name lookup, with the name in the Host
// header.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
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
#include "platform/http/failure.h"
#include "platform/http/transport.h"
#include "platform/win32/winhttp_errors.h"

namespace platform::http {
namespace {

constexpr DWORD kReadBytes = 64 * 1024;
constexpr const wchar_t* kLoopbackAddress = L"127.0.0.1";
// Wine's WinHTTP reports a receive time-out as the socket's WSAETIMEDOUT.
constexpr DWORD kSocketTimedOut = 10060;

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// A failed step's outcome: what the last error says, a time-out being a time-out.
struct StepFailed {
  Outcome outcome;
};

[[noreturn]] void ThrowStep(DWORD error, bool connected) {
  if (error == ERROR_WINHTTP_TIMEOUT || error == kSocketTimedOut) {
    throw StepFailed{{Ending::kTimedOut, Failure::kOther, {}, connected}};
  }
  throw StepFailed{{Ending::kFailed, win32::WinHttpFailureOf(error),
                    LibraryErrorReason("WinHTTP", error, win32::WinHttpErrorNames()), connected}};
}

[[noreturn]] void ThrowLastError(bool connected) { ThrowStep(GetLastError(), connected); }

void SetDword(HINTERNET handle, DWORD option, DWORD value, bool connected) {
  if (!WinHttpSetOption(handle, option, &value, sizeof value)) ThrowLastError(connected);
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

  // Throws a time-out when the step took the whole time-out.
  void Check() const {
    if (std::chrono::steady_clock::now() - start_ < timeout_) return;
    throw StepFailed{{Ending::kTimedOut, Failure::kOther, {}, true}};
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
  // Whether the TLS handshake failed on the server's certificate.
  bool CertificateRefused() const { return certificate_flags_ != 0; }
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
      case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
        certificate_flags_ = *static_cast<const DWORD*>(info);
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
  std::atomic<DWORD> certificate_flags_ = 0;  // WINHTTP_CALLBACK_STATUS_FLAG_CERT_... or'ed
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

// The status line and headers as WinHTTP keeps them, in UTF-8, up to and including the blank
// line. WinHTTP shows no header byte before the whole block is there.
std::string RawHeaders(HINTERNET request) {
  DWORD bytes = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) ThrowLastError(true);
  std::u16string text(bytes / sizeof(char16_t) + 1, u'\0');
  bytes = static_cast<DWORD>(text.size() * sizeof(char16_t));
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                           text.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) {
    ThrowLastError(true);
  }
  text.resize(bytes / sizeof(char16_t));
  std::string block = ToUtf8(text);
  while (!block.ends_with("\r\n\r\n")) block += "\r\n";
  return block;
}

Outcome Stopped() { return {Ending::kStopped, Failure::kOther, {}, true}; }

// Runs one receive step (start() starts it) within what the receiver may wait, and awaits its
// end; false when the receiver gives up before it starts.
template <typename Start>
bool Await(HINTERNET request, RequestEvents& events, Receiver& receiver, Start&& start) {
  const DWORD wait = receiver.MayWait();
  if (wait == 0) return false;
  SetDword(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, wait, true);
  const ReceiveWatch watch(wait);
  if (!events.Await(start())) ThrowLastError(true);
  watch.Check();
  return true;
}

class WinHttpTransport final : public Transport {
 public:
  WinHttpTransport() {
    // WinHTTP reads no environment variables (no proxy variables, no key log file), and the
    // system's proxy settings are not used either.
    // No user agent: WinHTTP then sends no User-Agent header. No proxy, whatever the system's
    // settings say, as on Linux.
    session_.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session_) {
      throw std::runtime_error(
          "cannot create the HTTP client: " +
          LibraryErrorReason("WinHTTP", GetLastError(), win32::WinHttpErrorNames()));
    }
  }
  WinHttpTransport(const WinHttpTransport&) = delete;
  WinHttpTransport& operator=(const WinHttpTransport&) = delete;

  Outcome Exchange(const Hop& hop, const Timeouts& timeouts, Receiver& receiver) override {
    try {
      return Fetch(hop, timeouts, receiver);
    } catch (const StepFailed& failed) {
      return failed.outcome;
    }
  }

 private:
  // The connection handle for the server of hop; one per host and port, kept for the
  // client's life. A loopback name connects to the loopback address, never looked up.
  HINTERNET Connection(const Hop& hop) {
    std::wstring server(hop.host.begin(), hop.host.end());
    if (hop.loopback) server = kLoopbackAddress;
    // WinHttpConnect takes an IPv6 address without its brackets.
    if (server.size() > 2 && server.front() == L'[' && server.back() == L']') {
      server = server.substr(1, server.size() - 2);
    }
    auto key = std::make_pair(server, hop.port);
    if (const auto found = connections_.find(key); found != connections_.end()) {
      return found->second.get();
    }
    Handle connection(WinHttpConnect(session_.get(), server.c_str(), hop.port, 0));
    if (!connection) ThrowLastError(false);
    return connections_.emplace(std::move(key), std::move(connection)).first->second.get();
  }

  Outcome Fetch(const Hop& hop, const Timeouts& timeouts, Receiver& receiver) {
    const std::wstring object(hop.target.begin(), hop.target.end());
    RequestHandle request(
        WinHttpOpenRequest(Connection(hop), L"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES,
                           // The target is sent as it stands: the client made it ASCII.
                           WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                               (hop.secure ? WINHTTP_FLAG_SECURE : 0)));
    if (!request) ThrowLastError(false);
    HINTERNET r = request.get();
    // Set on each request: some systems do not honour a session's receive time-out. A receive
    // that gets no byte for the stall time fails.
    const auto connect = static_cast<int>(timeouts.connect);
    const DWORD wait = receiver.MayWait();
    if (wait == 0) return Stopped();
    const auto receive = static_cast<int>(wait);
    if (!WinHttpSetTimeouts(r, connect, connect, receive, receive)) ThrowLastError(false);
    // The status line and headers within the stall time: WinHTTP shows none of their bytes
    // before they are all there.
    SetDword(r, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, wait, false);
    SetDword(r, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER, false);
    SetDword(r, WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES,
             false);
    // The user's Windows credentials go to no server that asks for them.
    SetDword(r, WINHTTP_OPTION_AUTOLOGON_POLICY, WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH, false);
    if (hop.loopback) {
      std::wstring host = L"Host: " + std::wstring(hop.host.begin(), hop.host.end());
      if (!hop.default_port) host += L":" + std::to_wstring(hop.port);
      if (!WinHttpAddRequestHeaders(r, host.c_str(), static_cast<DWORD>(host.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        ThrowLastError(false);
      }
    }
    // Wine's WinHTTP already awaits the headers in WinHttpSendRequest: the wait for them is
    // watched from the moment the request is sent, which the status callback tells.
    if (!request.Report()) ThrowLastError(false);
    RequestEvents& events = request.Events();
    if (!events.Await(WinHttpSendRequest(r, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                         WINHTTP_NO_REQUEST_DATA, 0, 0,
                                         reinterpret_cast<DWORD_PTR>(&events)))) {
      if (events.CertificateRefused()) {
        throw StepFailed{{Ending::kFailed, Failure::kCertificate, {}, true}};
      }
      ThrowLastError(events.SentAt().has_value());
    }
    receiver.Connected();
    const ReceiveWatch watch(wait, events.SentAt());
    if (!events.Await(WinHttpReceiveResponse(r, nullptr))) ThrowLastError(true);
    watch.Check();
    if (!receiver.Header(RawHeaders(r))) return Stopped();
    // Read until WinHTTP reports the end, even of an empty body: only then does it return the
    // connection to its pool. A redirect's body is read too, for the same reason.
    events.ReadingBody();
    std::string buffer;
    for (;;) {
      if (!Await(r, events, receiver, [&] { return WinHttpQueryDataAvailable(r, nullptr); })) {
        return Stopped();
      }
      const DWORD available = events.Bytes();
      if (available == 0) break;
      const std::size_t wanted = receiver.BodyWanted();
      // Bytes after the body: the request is closed unread, and its connection with it.
      if (wanted == 0) return Stopped();
      buffer.resize(std::min<std::size_t>({available, kReadBytes, wanted}));
      if (!Await(r, events, receiver, [&] {
            return WinHttpReadData(r, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
          })) {
        return Stopped();
      }
      const DWORD read = events.Bytes();
      if (read == 0) break;
      if (!receiver.Body(std::string_view(buffer.data(), read))) return Stopped();
    }
    return {events.ClosedInBody() ? Ending::kClosed : Ending::kComplete, Failure::kOther, {}, true};
  }

  Handle session_;
  std::map<std::pair<std::wstring, INTERNET_PORT>, Handle> connections_;
};

// The transport stays where it was made: its handles belong to this object.
static_assert(!std::is_copy_constructible_v<WinHttpTransport> &&
              !std::is_move_constructible_v<WinHttpTransport>);

}  // namespace

std::unique_ptr<Transport> CreateTransport() { return std::make_unique<WinHttpTransport>(); }

}  // namespace platform::http
