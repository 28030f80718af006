#pragma once
// The HTTP client: one synchronous request at a time, in the open / send / response-text shape.

#include <memory>
#include <string>
#include <string_view>

#include "platform/http/limits.h"

namespace platform {

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Prepares a request of method for url, taken as it stands. Throws std::runtime_error
  // "cannot open URL: PROBLEM" when the client refuses it.
  virtual void Open(std::u16string_view method, std::u16string_view url) = 0;
  // Sends the prepared request with no body and returns once the whole response has arrived.
  // Throws std::runtime_error "cannot fetch URL: REASON" when the transfer fails.
  virtual void Send() = 0;
  // The body of the last response as text, whatever its HTTP status.
  virtual std::u16string ResponseText() const = 0;
  // The HTTP status of the last response (after the redirects followed, that of the last one);
  // 0 when the last request failed or none was sent.
  virtual int ResponseStatus() const = 0;
};

// The client (platform/http/client.cpp), written once over the system's transport: libcurl on
// Linux, WinHTTP on Windows (platform/http/transport.h). One connection kept alive across
// requests, redirects followed (http and https only, at most http::kMaxRedirects), TLS
// certificates verified; host names under "localhost" are the loopback address and never looked
// up, and a host that is no valid name is refused without a look-up. Only the method "GET" is
// taken. The response keeps to the same rules on every system (platform/http/response_reader.h):
// one Content-Length, the body exactly that long, at most http::kMaxHeaderBytes of status line
// and headers. The body is decoded by the charset of its Content-Type (UTF-8 when none is
// given); bytes that do not decode become U+FFFD. No environment variable changes what it does.
//
// Each request keeps to limits: a connect time-out, a stall time-out (no byte for that long), a
// deadline for the whole request (redirects and body included) and a size limit for a body,
// which is refused by its Content-Length before it is read and by its count while it arrives.
// Send then throws "cannot fetch URL: REASON", each reason worded once in
// platform/http/failure.h and the same on every system.
std::unique_ptr<HttpClient> CreateHttpClient(const http::HttpLimits& limits);

}  // namespace platform
