/*
 * Builds the texts that tell a user why an HTTP request failed, as plain functions that keep no
 * state. Most return a bare reason without the URL, which the client carries in a TransferError
 * until Send catches it and FetchError puts the quoted URL in front. OpenError does the same for a
 * URL or method refused before anything is sent. Reasons that quote a limit take it from
 * HttpLimits or the shared constants, so the number shown follows the configured value.
 */
#include "platform/http/failure.h"

#include <chrono>
#include <cstddef>

#include "platform/messages.h"

namespace platform::http {
namespace {

// "120 s", or "1500 ms" for a time that is no whole number of seconds.
std::string DurationText(std::chrono::milliseconds duration) {
  const auto count = duration.count();
  // Zero counts as whole seconds and gives "0 s"; 1500 leaves a remainder of 500 and stays in
  // milliseconds.
  if (count % 1000 == 0) return std::to_string(count / 1000) + " s";
  return std::to_string(count) + " ms";
}

// "33554432 bytes (32 MiB)"; the binary unit only when the count is a whole number of it.
std::string ByteCountText(std::size_t bytes) {
  constexpr std::size_t kKiB = 1024;
  constexpr std::size_t kMiB = kKiB * 1024;
  std::string text = std::to_string(bytes) + " bytes";
  // MiB is tried before KiB because every whole MiB is also a whole KiB: 33554432 would otherwise
  // read "32768 KiB". Zero divides evenly by both, so it is excluded to give a plain "0 bytes".
  if (bytes != 0 && bytes % kMiB == 0) return text + " (" + std::to_string(bytes / kMiB) + " MiB)";
  if (bytes != 0 && bytes % kKiB == 0) return text + " (" + std::to_string(bytes / kKiB) + " KiB)";
  return text;
}

}  // namespace

std::string DeadlineReason(const HttpLimits& limits) {
  return "no answer within the deadline of " + DurationText(limits.deadline);
}

std::string RunDeadlineReason(const HttpLimits& limits) {
  return "no answer within the run's deadline of " + DurationText(limits.run_deadline) +
         " for all its requests";
}

std::string BodyLimitReason(const HttpLimits& limits) {
  return "the body is larger than the limit of " + ByteCountText(limits.max_body_bytes);
}

// The client uses this both when its own watch gives up and when the transport times out after
// connecting, so the two read the same.
std::string StallReason(const HttpLimits& limits) {
  return "the transfer stalled for " + DurationText(limits.stall);
}

std::string ConnectTimeoutReason(const HttpLimits& limits) {
  return "cannot connect within " + DurationText(limits.connect);
}

// Send follows kMaxRedirects redirects and throws this at the next one, hence "more than".
std::string RedirectLimitReason() {
  return "more than " + std::to_string(kMaxRedirects) + " redirects";
}

std::string CutChunkedBodyReason() { return "the body ended before its last chunk"; }

std::string CutBodyReason(std::uint64_t received, std::uint64_t length) {
  return "connection closed after " + std::to_string(received) + " of " + std::to_string(length) +
         " body bytes";
}

std::string CutHeadersReason() { return "connection closed before the end of the headers"; }

std::string HeaderBlockLimitReason() {
  return "the status line and headers are longer than " + ByteCountText(kMaxHeaderBytes);
}

std::string StatusLineReason() { return "the response has no valid status line"; }

std::string ContentLengthReason() { return "the Content-Length header is not a number of bytes"; }

std::string ContentLengthsDifferReason() {
  return "the response has Content-Length headers of different values";
}

std::string RefusedReason() { return "connection refused"; }

std::string ResetReason() { return "connection reset by the server"; }

std::string TooManyOpenFilesReason() { return "too many open files"; }

std::string NameNotResolvedReason() { return "cannot resolve the host name"; }

std::string CertificateReason() { return "the server's TLS certificate is not trusted"; }

std::string InvalidHostReason() { return "the host name is invalid"; }

std::string RedirectRefusal(std::string_view problem) {
  return "redirected to a URL that is refused: " + std::string(problem);
}

std::string SchemeRefusal(std::string_view scheme) {
  return "scheme " + std::string(scheme) + " is not http or https";
}

std::string LibraryErrorReason(std::string_view library, std::uint32_t code,
                               std::span<const ErrorName> names) {
  std::string reason = std::string(library) + " error " + std::to_string(code);
  // The first entry with the code wins if the list repeats it.
  for (const ErrorName& entry : names) {
    if (entry.code == code) return reason + " (" + std::string(entry.name) + ")";
  }
  return reason;
}

std::string OpenError(std::string_view url_text, std::string_view problem) {
  return "cannot open " + Quoted(url_text) + ": " + std::string(problem);
}

// Send passes the URL that was opened, so a failure after a redirect still names that one and not
// the redirect's target.
std::string FetchError(std::string_view url_text, std::string_view reason) {
  return "cannot fetch " + Quoted(url_text) + ": " + std::string(reason);
}

}  // namespace platform::http
