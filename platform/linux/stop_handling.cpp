// Stop handling on POSIX systems: a signal handler for the signals that ask a process to stop.

#include "platform/stop_handling.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <string>

#include "platform/files/stop_cleanup.h"
#include "platform/messages.h"

namespace platform {
namespace {

struct SignalName {
  int number;
  const char* name;
};
constexpr std::array<SignalName, 3> kStopSignals{
    {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}};

// Removes the temporary files, says which signal stopped the run and ends it with status 1.
// Only async-signal-safe calls: unlink, write, _exit.
extern "C" void StopOnSignal(int number) {
  temporary_files_to_remove.ForEach([](const char* path) { ::unlink(path); });
  const char* name = "a signal";
  for (const SignalName& s : kStopSignals) {
    if (s.number == number) name = s.name;
  }
  std::array<char, StopLine::kMaxBytes> line{};
  const std::size_t length = stop_line.Build(name, line);
  static_cast<void>(::write(STDERR_FILENO, line.data(), length));
  ::_exit(1);
}

}  // namespace

void RemoveTemporaryFilesOnStop(std::string_view program_name) {
  stop_line.SetProgramName(program_name);
  struct sigaction action {};
  action.sa_handler = StopOnSignal;
  ::sigemptyset(&action.sa_mask);
  for (const SignalName& s : kStopSignals) ::sigaddset(&action.sa_mask, s.number);
  for (const SignalName& s : kStopSignals) {
    if (::sigaction(s.number, &action, nullptr) != 0) {
      throw std::runtime_error(std::string("cannot handle ") + s.name + ": " +
                               SystemErrorReason(errno));
    }
  }
}

}  // namespace platform
