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
// "the transfer stalled for 30 s": less than limits.stall_bytes_per_second arrived for
// limits.stall (no byte at all, headers included, on a client that counts bytes alone).
std::string StallReason(const HttpLimits& limits);
// "more than 10 redirects", for a request that http::kMaxRedirects redirects do not end.
std::string RedirectLimitReason();
// "the body ended before its last chunk", for a chunked body whose connection closed first.
std::string CutChunkedBodyReason();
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
