#pragma once
// The wording of an HTTP client's failures, the same on every system. A URL in a message is
// quoted as Quoted gives it (platform/messages.h).
//
// Example: FetchError("http://a/", DeadlineReason(limits)) gives
// "cannot fetch http://a/: no answer within the deadline of 120 s" for a deadline of 120 s.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/http/limits.h"

namespace platform::http {

// A transfer that failed, with its reason; the client turns it into FetchError of its URL.
struct TransferError {
  std::string reason;
};

// "no answer within the deadline of 120 s", or "... of 1500 ms" for a time that is no whole
// number of seconds.
std::string DeadlineReason(const HttpLimits& limits);
// "no answer within the run's deadline of 3600 s for all its requests", for
// limits.run_deadline.
std::string RunDeadlineReason(const HttpLimits& limits);
// "the body is larger than the limit of 33554432 bytes (32 MiB)"; the binary unit only when the
// limit is a whole number of it.
std::string BodyLimitReason(const HttpLimits& limits);
// "the transfer stalled for 30 s": no byte arrived, status line and headers included, for
// limits.stall.
std::string StallReason(const HttpLimits& limits);
// "cannot connect within 5 s", for limits.connect.
std::string ConnectTimeoutReason(const HttpLimits& limits);
// "more than 10 redirects", for a request that http::kMaxRedirects redirects do not end.
std::string RedirectLimitReason();
// "the body ended before its last chunk", for a chunked body whose connection closed first.
std::string CutChunkedBodyReason();
// "connection closed after 3 of 10 body bytes", for a body cut before its Content-Length.
std::string CutBodyReason(std::uint64_t received, std::uint64_t length);
// "connection closed before the end of the headers".
std::string CutHeadersReason();
// "the status line and headers are longer than 65536 bytes (64 KiB)", for kMaxHeaderBytes.
std::string HeaderBlockLimitReason();
// "the response has no valid status line".
std::string StatusLineReason();
// "the Content-Length header is not a number of bytes", for a value such as "-5" or "abc".
std::string ContentLengthReason();
// "the response has Content-Length headers of different values".
std::string ContentLengthsDifferReason();

// What a system reported of a failed exchange, in words that are the same on every system.
// "connection refused"
std::string RefusedReason();
// "connection reset by the server"
std::string ResetReason();
// "too many open files": no socket, pipe or conversion descriptor could be had.
std::string TooManyOpenFilesReason();
// "cannot resolve the host name"
std::string NameNotResolvedReason();
// "the server's TLS certificate is not trusted", for any certificate that fails verification.
std::string CertificateReason();
// "the host name is invalid", for a host such as "x.localhost..".
std::string InvalidHostReason();
// "redirected to a URL that is refused: PROBLEM".
std::string RedirectRefusal(std::string_view problem);
// "scheme ftp is not http or https".
std::string SchemeRefusal(std::string_view scheme);

// The project's own name of a system library's error code.
struct ErrorName {
  std::uint32_t code;
  std::string_view name;
};
// "WinHTTP error 12029 (cannot connect)" for library "WinHTTP", code 12029 and a list that names
// it "cannot connect"; "WinHTTP error 1" for a code that the list does not name.
std::string LibraryErrorReason(std::string_view library, std::uint32_t code,
                               std::span<const ErrorName> names);

// "cannot open URL: PROBLEM", for a URL that the client refuses.
std::string OpenError(std::string_view url_text, std::string_view problem);
// "cannot fetch URL: REASON", for a transfer that failed.
std::string FetchError(std::string_view url_text, std::string_view reason);

}  // namespace platform::http
