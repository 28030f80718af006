#pragma once
// What one system's HTTP library does for the client (platform/http/client.cpp): one exchange,
// a GET of one URL on a kept-alive connection, with what arrived told as it arrives and how the
// exchange ended. The library decides nothing that the client decides: redirects, the response
// rules, the stall watch, the deadlines and every message are the client's. One source per
// library: platform/linux/http_client_curl.cpp (libcurl), platform/win32/http_client_winhttp.cpp
// (WinHTTP).
//
// Example: for "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi" a transport calls
// Header("HTTP/1.1 200 OK\r\n"), Header("Content-Length: 2\r\n"), Header("\r\n") (or the whole
// block at once), then Body("hi") (in one piece or more), and returns {Ending::kComplete}.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http/limits.h"
#include "platform/http/request_checks.h"

namespace platform::http {

// What the client makes of the bytes as they arrive. A call that returns false stops the
// exchange: the transport ends it at once and returns Ending::kStopped.
class Receiver {
 public:
  // Bytes of the status line and headers, in order, up to and including the blank line that
  // ends them: a line at a time, or the whole block.
  virtual bool Header(std::string_view bytes) = 0;
  // Bytes of the body, as the library gives them (without the chunked framing).
  virtual bool Body(std::string_view bytes) = 0;
  // How many more body bytes the client takes; a transport that reads the body itself reads no
  // more than this, and stops reading at 0.
  virtual std::size_t BodyWanted() const = 0;
  // The connection is there and the request on its way: the stall watch starts.
  virtual void Connected() = 0;
  // How long the transport may wait for the next byte, in milliseconds: what is left of the
  // stall time since the last byte, or of the deadline. 0 when the client gives up (a stall, or
  // the deadline): the transport then stops. Called before each wait, or while it waits.
  virtual std::uint32_t MayWait() = 0;

 protected:
  ~Receiver() = default;
};

// The time-outs of one exchange, in milliseconds, each capped by what is left of the deadline.
struct Timeouts {
  std::uint32_t connect;
  std::uint32_t total;  // the whole exchange
};

// How an exchange ended.
enum class Ending : std::uint8_t {
  kComplete,  // the response is whole as far as the library can tell
  kStopped,   // the receiver stopped it
  kClosed,    // the connection closed before the library saw the response's end
  kTimedOut,  // a time-out of the library (Outcome::connected says which)
  kFailed,    // a system error (Outcome::failure)
};

// What a system error was, in the client's own terms.
enum class Failure : std::uint8_t {
  kOther,  // Outcome::text says what, in the library's words
  kRefused,
  kReset,
  kTooManyOpenFiles,
  kNameNotResolved,
  kCertificate,
  kHeaderBlockTooLong,    // the library's own bound on the status line and headers
  kInvalidContentLength,  // the library refused a Content-Length header
  kOutOfMemory,
};

struct Outcome {
  Ending ending = Ending::kComplete;
  Failure failure = Failure::kOther;
  std::string text{};      // the library's own words, for Failure::kOther
  bool connected = false;  // a connection was there: a time-out after it is no connect time-out
};

class Transport {
 public:
  virtual ~Transport() = default;
  // One GET of hop, the body read while the receiver wants it.
  virtual Outcome Exchange(const Hop& hop, const Timeouts& timeouts, Receiver& receiver) = 0;
};

// The system's transport. Throws std::runtime_error "cannot create the HTTP client: REASON".
std::unique_ptr<Transport> CreateTransport();

}  // namespace platform::http
