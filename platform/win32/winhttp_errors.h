#pragma once
// The project's own names of the error codes that the WinHTTP client can meet: WinHTTP's own,
// the system's that its calls set, and the Winsock codes that Wine's WinHTTP passes on from its
// sockets (10060 for a receive time-out).

#include <span>

#include "platform/http/failure.h"

namespace platform::win32 {

std::span<const http::ErrorName> WinHttpErrorNames();

}  // namespace platform::win32
