#pragma once
// Stop handling: what a request to stop the process does. One implementation per system, in
// platform/linux/stop_handling.cpp and platform/win32/stop_handling.cpp.

#include <string_view>

namespace platform {

// From now on a stop request (POSIX: SIGTERM, SIGINT, SIGHUP; Windows: Ctrl+C, Ctrl+Break,
// closing the console, logging off, shutting down) removes the temporary files of every
// FileReplacement, writes "PROGRAM_NAME: stopped by SIGNAL" and one line end to standard error
// and ends the process with status 1. Throws std::runtime_error when it cannot be arranged.
void RemoveTemporaryFilesOnStop(std::string_view program_name);

}  // namespace platform
