#pragma once
// The project's own names of the error codes that the WinHTTP client can meet: WinHTTP's own,
// the system's that its calls set, and the Winsock codes that Wine's WinHTTP passes on from its
// sockets (10060 for a receive time-out).

#include <cstdint>
#include <span>

#include "platform/http/failure.h"
#include "platform/http/transport.h"

namespace platform::win32 {

std::span<const http::ErrorName> WinHttpErrorNames();

// What a code means to the client: a refused or reset connection, no more sockets, a name that
// does not resolve, a certificate that fails, headers over WinHTTP's bound; else kOther.
http::Failure WinHttpFailureOf(std::uint32_t code);

}  // namespace platform::win32
