/*
 * Gives an error code from a WinHTTP call two independent readings: a short text, from a constant
 * table, and a kind of failure that the client can act on, from a switch. The table is handed out
 * whole for the caller to search, while the switch does its own lookup and folds many codes into a
 * few kinds, so a code's exact cause survives only in its number and text. Nothing here keeps
 * state or depends on call order. WIN32_LEAN_AND_MEAN must stay ahead of windows.h, which would
 * otherwise bring in the old winsock.h, whose declarations clash with winsock2.h.
 */
#include "platform/win32/winhttp_errors.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winhttp.h>
#include <winsock2.h>

namespace platform::win32 {
namespace {

// Rows are grouped by where the code comes from, not sorted: Winsock's codes from 10004 up stand
// after WinHTTP's from 12001 up, so a binary search would miss rows. A text can belong to two
// codes: ERROR_WINHTTP_TIMEOUT (12002) and WSAETIMEDOUT (10060) both read "timed out", so only the
// number tells them apart.
constexpr http::ErrorName kErrorNames[] = {
    // The system's codes that WinHTTP calls set.
    {ERROR_INVALID_HANDLE, "invalid handle"},
    {ERROR_NOT_ENOUGH_MEMORY, "out of memory"},
    {ERROR_OUTOFMEMORY, "out of memory"},
    {ERROR_INVALID_PARAMETER, "invalid parameter"},
    {ERROR_INSUFFICIENT_BUFFER, "buffer too small"},
    {ERROR_NO_MORE_ITEMS, "no more items"},
    {ERROR_INVALID_OPERATION, "invalid operation"},
    {ERROR_NOT_SUPPORTED, "not supported"},
    {ERROR_NOT_FOUND, "not found"},
    {ERROR_CANCELLED, "cancelled"},
    {ERROR_IO_PENDING, "operation still pending"},
    // WinHTTP's own.
    {ERROR_WINHTTP_OUT_OF_HANDLES, "out of handles"},
    {ERROR_WINHTTP_TIMEOUT, "timed out"},
    {ERROR_WINHTTP_INTERNAL_ERROR, "internal error"},
    {ERROR_WINHTTP_INVALID_URL, "invalid URL"},
    {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "unrecognized scheme"},
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, "cannot resolve the host name"},
    {ERROR_WINHTTP_INVALID_OPTION, "invalid option"},
    {ERROR_WINHTTP_OPTION_NOT_SETTABLE, "option not settable"},
    {ERROR_WINHTTP_SHUTDOWN, "WinHTTP is shut down"},
    {ERROR_WINHTTP_LOGIN_FAILURE, "login failed"},
    {ERROR_WINHTTP_OPERATION_CANCELLED, "operation cancelled"},
    {ERROR_WINHTTP_INCORRECT_HANDLE_TYPE, "incorrect handle type"},
    {ERROR_WINHTTP_INCORRECT_HANDLE_STATE, "incorrect handle state"},
    {ERROR_WINHTTP_CANNOT_CONNECT, "cannot connect"},
    {ERROR_WINHTTP_CONNECTION_ERROR, "connection reset or closed"},
    {ERROR_WINHTTP_RESEND_REQUEST, "the request must be sent again"},
    {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, "TLS certificate expired or not yet valid"},
    {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, "TLS certificate is for another host"},
    {ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED, "server asks for a client certificate"},
    {ERROR_WINHTTP_SECURE_INVALID_CA, "TLS certificate from an untrusted authority"},
    {ERROR_WINHTTP_SECURE_CERT_REV_FAILED, "TLS certificate revocation check failed"},
    {ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN, "call before open"},
    {ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND, "call before send"},
    {ERROR_WINHTTP_CANNOT_CALL_AFTER_SEND, "call after send"},
    {ERROR_WINHTTP_CANNOT_CALL_AFTER_OPEN, "call after open"},
    {ERROR_WINHTTP_HEADER_NOT_FOUND, "header not found"},
    {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "invalid server response"},
    {ERROR_WINHTTP_INVALID_HEADER, "invalid header"},
    {ERROR_WINHTTP_INVALID_QUERY_REQUEST, "invalid header query"},
    {ERROR_WINHTTP_HEADER_ALREADY_EXISTS, "header already exists"},
    {ERROR_WINHTTP_REDIRECT_FAILED, "redirect failed"},
    {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, "TLS channel error"},
    {ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT, "bad proxy script"},
    {ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT, "cannot download the proxy script"},
    {ERROR_WINHTTP_SECURE_INVALID_CERT, "invalid TLS certificate"},
    {ERROR_WINHTTP_SECURE_CERT_REVOKED, "TLS certificate revoked"},
    {ERROR_WINHTTP_NOT_INITIALIZED, "WinHTTP is not initialised"},
    {ERROR_WINHTTP_SECURE_FAILURE, "TLS certificate or channel failure"},
    {ERROR_WINHTTP_UNHANDLED_SCRIPT_TYPE, "unhandled proxy script type"},
    {ERROR_WINHTTP_SCRIPT_EXECUTION_ERROR, "proxy script failed"},
    {ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR, "proxy service error"},
    {ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE, "TLS certificate not for server use"},
    {ERROR_WINHTTP_AUTODETECTION_FAILED, "proxy detection failed"},
    {ERROR_WINHTTP_HEADER_COUNT_EXCEEDED, "too many response headers"},
    {ERROR_WINHTTP_HEADER_SIZE_OVERFLOW, "response headers too large"},
    {ERROR_WINHTTP_CHUNKED_ENCODING_HEADER_SIZE_OVERFLOW, "chunk header too large"},
    {ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW, "response too large to drain"},
    {ERROR_WINHTTP_CLIENT_CERT_NO_PRIVATE_KEY, "client certificate without private key"},
    {ERROR_WINHTTP_CLIENT_CERT_NO_ACCESS_PRIVATE_KEY, "client certificate key not accessible"},
    {ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED_PROXY, "proxy asks for a client certificate"},
    {ERROR_WINHTTP_SECURE_FAILURE_PROXY, "TLS failure with the proxy"},
    {ERROR_WINHTTP_RESERVED_189, "reserved error"},
    {ERROR_WINHTTP_HTTP_PROTOCOL_MISMATCH, "HTTP protocol mismatch"},
    // Winsock's, which Wine's WinHTTP passes on.
    {WSAEINTR, "interrupted"},
    {WSAEACCES, "socket access denied"},
    {WSAEINVAL, "invalid socket argument"},
    {WSAEMFILE, "too many open sockets"},
    {WSAEWOULDBLOCK, "socket would block"},
    {WSAEADDRNOTAVAIL, "address not available"},
    {WSAENETDOWN, "network is down"},
    {WSAENETUNREACH, "network unreachable"},
    {WSAENETRESET, "connection reset by the network"},
    {WSAECONNABORTED, "connection aborted"},
    {WSAECONNRESET, "connection reset by the server"},
    {WSAENOBUFS, "out of socket buffers"},
    {WSAENOTCONN, "socket not connected"},
    {WSAESHUTDOWN, "connection shut down"},
    {WSAETIMEDOUT, "timed out"},
    {WSAECONNREFUSED, "connection refused"},
    {WSAEHOSTUNREACH, "host unreachable"},
    {WSAHOST_NOT_FOUND, "host not found"},
};

}  // namespace

// The span views a constant array of static storage, so it stays valid for the whole run and its
// length follows the table when a row is added.
std::span<const http::ErrorName> WinHttpErrorNames() { return kErrorNames; }

// Gives a result for any number and never throws. Zero, the system's code for success, also comes
// out as kOther, so the caller must know that a call failed before asking.
http::Failure WinHttpFailureOf(std::uint32_t code) {
  using http::Failure;
  // The three families can share one switch because their numbers lie apart: the system's codes
  // used here are small (8 for ERROR_NOT_ENOUGH_MEMORY), Winsock's start at 10000 and WinHTTP's at
  // 12000.
  switch (code) {
    // WinHTTP's "cannot connect" is what a refused connection gives it.
    case ERROR_WINHTTP_CANNOT_CONNECT:
    // The socket's own code, 10061, gives the same kind as WinHTTP's 12029. An unreachable host or
    // network, when reported by its Winsock code, is kOther instead.
    case WSAECONNREFUSED:
      return Failure::kRefused;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNRESET:
    // An abort is declared by the local side and a reset by the peer; either way an established
    // connection is gone, so they count as one.
    case WSAECONNABORTED:
      return Failure::kReset;
    // Four limits share this kind: the system's open files, WinHTTP's handles, the process's
    // sockets and the socket buffers. The last is a lack of memory for sockets, not a count of
    // files.
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_WINHTTP_OUT_OF_HANDLES:
    case WSAEMFILE:
    case WSAENOBUFS:
      return Failure::kTooManyOpenFiles;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    // Only the definite answer that the host does not exist counts here; a Winsock lookup code
    // such as WSATRY_AGAIN falls to kOther.
    case WSAHOST_NOT_FOUND:
      return Failure::kNameNotResolved;
    // Wine's WinHTTP reports a certificate that fails verification as a channel error, and
    // tells nothing more of it.
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    // This code says that the revocation check could not be completed, not that the certificate
    // was revoked; it is still treated as a failed certificate.
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    // WinHTTP's general TLS failure, which may also come from the channel, so kCertificate does
    // not prove that the certificate itself is bad. A server or proxy asking for a client
    // certificate is no such case and yields kOther.
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return Failure::kCertificate;
    // One code is for too many bytes of headers, the other for too many headers. An oversized
    // chunk header belongs to the body and is not counted here.
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
    case ERROR_WINHTTP_HEADER_COUNT_EXCEEDED:
      return Failure::kHeaderBlockTooLong;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return Failure::kOutOfMemory;
    // Time-outs (12002 and 10060) and cancelled operations end here too, so a caller that treats
    // them differently must compare the code itself.
    default:
      return Failure::kOther;
  }
}

}  // namespace platform::win32
