#pragma once
// The rules of an HTTP/1.1 response, the same on every system: the status line and headers read
// as they arrive, within kMaxHeaderBytes, and the body held to what they announce.
//
//   ResponseReader reader(limits);
//   reader.AddHeader("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");  // true
//   reader.BodyWanted();                                             // 5
//   reader.AddBody("hello");                                         // true
//   reader.Finish(false);                                            // "": the body is whole
//
// With "Content-Length: 10" instead, the same five bytes and a closed connection give
// Finish(true) == "connection closed after 5 of 10 body bytes". Any call that returns false
// leaves the reason in Problem().

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/limits.h"

namespace platform::http {

class ResponseReader {
 public:
  explicit ResponseReader(const HttpLimits& limits) : limits_(limits) {}

  // Bytes of the status line and headers, in pieces of any size, up to and including the blank
  // line. False when they break a rule: a status line that is no HTTP status line, more than
  // kMaxHeaderBytes, a Content-Length that is no number or two of different values, or one
  // over the body limit. An interim response (1xx) is read past: the next status line starts
  // again.
  bool AddHeader(std::string_view bytes);
  bool HeadersEnded() const { return ended_; }

  // Body bytes as they arrive. Bytes after the announced length are not the body: they are
  // dropped, and the call returns false with no Problem(), so that the exchange ends there and
  // its connection is not used again. False with a Problem() for a body over the limit.
  bool AddBody(std::string_view bytes);
  // How many more body bytes the response may have: what is left of its Content-Length, or of
  // the limit and one byte beyond it (which tells a body over the limit).
  std::size_t BodyWanted() const;
  // Whether bytes came after the announced length.
  bool Excess() const { return excess_; }

  // Why the response is not whole once its exchange ended, closed when the connection closed
  // before the library saw the response's end; empty when it is whole.
  std::string Finish(bool closed) const;

  const std::string& Problem() const { return problem_; }
  std::uint32_t Status() const { return status_; }
  const std::optional<std::string>& Location() const { return location_; }
  const std::string& ContentType() const { return content_type_; }
  std::string& Body() { return body_; }

 private:
  bool Fail(std::string reason);
  bool AddLine(std::string_view line);
  bool EndHeaders();

  HttpLimits limits_;
  std::string line_;              // the line that has not ended yet
  std::size_t header_bytes_ = 0;  // of this response's status line and headers so far
  bool status_seen_ = false;
  bool ended_ = false;
  std::uint32_t status_ = 0;
  std::optional<std::string> location_;
  std::string content_type_;
  std::optional<std::string> transfer_encoding_;
  std::optional<std::uint64_t> content_length_;
  bool content_length_invalid_ = false;
  bool content_lengths_differ_ = false;
  // The body: its length when the response announces one (0 for a response without a body).
  std::optional<std::uint64_t> length_;
  bool chunked_ = false;
  std::string body_;
  bool excess_ = false;
  std::string problem_;
};

}  // namespace platform::http
