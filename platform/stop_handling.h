#pragma once
// Stop handling: what a request to stop the process does, and what a signal that would end it
// without a word does instead. One implementation per system, in platform/linux/stop_handling.cpp
// and platform/win32/stop_handling.cpp.

#include <string_view>

namespace platform {

// From now on a stop request (POSIX: SIGTERM, SIGINT, SIGHUP; Windows: Ctrl+C, Ctrl+Break,
// closing the console, logging off, shutting down) removes the temporary files of every
// FileReplacement, writes "PROGRAM_NAME: stopped by SIGNAL" and one line end to standard error
// and ends the process as the request would have ended it: on POSIX systems by the signal
// itself (its default action restored and the signal raised again, so that a shell reports
// 128 + N), on Windows with the status STATUS_CONTROL_C_EXIT that the system's own handler
// gives. A request that the process was started to ignore stays ignored: on POSIX systems a
// signal whose action is SIG_IGN at the call (nohup, a shell's background job) keeps it; on
// Windows, Ctrl+C that the parent disabled (CREATE_NEW_PROCESS_GROUP, or
// SetConsoleCtrlHandler(NULL, TRUE) inherited) never reaches a handler, and the other events
// cannot be ignored. Throws std::runtime_error when it cannot be arranged.
void RemoveTemporaryFilesOnStop(std::string_view program_name);

// From now on a write to a pipe that nobody reads any more (standard output into "| head" that
// has ended, a closed log pipe) fails (EPIPE) like any failed write instead of killing the
// process with SIGPIPE. Windows has no such signal: nothing to do there. It cannot fail.
void FailWritesToClosedPipes() noexcept;

// From now on a write beyond the process's file size limit fails (EFBIG) like any failed write
// instead of killing the process with SIGXFSZ. Windows has no such limit: nothing to do there.
// Throws std::runtime_error when it cannot be arranged.
void FailWritesBeyondTheFileSizeLimit();

}  // namespace platform
