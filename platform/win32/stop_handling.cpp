// Stop handling on Windows: a console control handler for the events that end a console
// program.

#include "platform/stop_handling.h"

#include <windows.h>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/files/stop_cleanup.h"
#include "platform/messages.h"

namespace platform {
namespace {

struct StopEventName {
  DWORD event;
  const char* name;
};
constexpr std::array<StopEventName, 5> kStopEvents{{{CTRL_C_EVENT, "Ctrl+C"},
                                                    {CTRL_BREAK_EVENT, "Ctrl+Break"},
                                                    {CTRL_CLOSE_EVENT, "closing the console"},
                                                    {CTRL_LOGOFF_EVENT, "logging off"},
                                                    {CTRL_SHUTDOWN_EVENT, "shutting down"}}};

// Runs on a thread of its own: removes the temporary files (an open one goes with its handle,
// which is marked to delete on close), says what stopped the run and ends it with the status
// that the system's own handler gives a console program for every event.
BOOL WINAPI StopOnControlEvent(DWORD event) {
  const char* name = nullptr;
  for (const StopEventName& e : kStopEvents) {
    if (e.event == event) name = e.name;
  }
  if (name == nullptr) return FALSE;
  temporary_files_to_remove.ForEach([](const wchar_t* path) { ::DeleteFileW(path); });
  std::array<char, StopLine::kMaxBytes> line{};
  const std::size_t length = stop_line.Build(name, line);
  static_cast<void>(WriteText(Stream::kError, std::string_view(line.data(), length)));
  ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

void RemoveTemporaryFilesOnStop(std::string_view program_name) {
  stop_line.SetProgramName(program_name);
  if (!::SetConsoleCtrlHandler(StopOnControlEvent, TRUE)) {
    throw std::runtime_error("cannot handle console control events: " +
                             SystemErrorReason(static_cast<int>(::GetLastError())));
  }
}

void FailWritesToClosedPipes() noexcept {}

void FailWritesBeyondTheFileSizeLimit() {}

}  // namespace platform
