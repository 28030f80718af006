// Stop handling on POSIX systems: a signal handler for the signals that ask a process to stop.

#include "platform/stop_handling.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/console.h"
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

// Ends the process by the signal `number` with its default action, which for every stop signal
// is to end it. The signal is blocked while its handler runs: it is let through here.
[[noreturn]] void EndBySignal(int number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  ::sigaction(number, &default_action, nullptr);
  sigset_t unblocked;
  ::sigemptyset(&unblocked);
  ::sigaddset(&unblocked, number);
  ::sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
  ::raise(number);
  ::_exit(128 + number);  // not reached: the signal has ended the process
}

// Removes the temporary files, says which signal stopped the run and ends it by that signal.
// Only async-signal-safe calls: unlink, write (platform/console.h), sigaction, sigprocmask,
// raise, _exit.
extern "C" void StopOnSignal(int number) {
  temporary_files_to_remove.ForEach([](const char* path) { ::unlink(path); });
  const char* name = "a signal";
  for (const SignalName& s : kStopSignals) {
    if (s.number == number) name = s.name;
  }
  std::array<char, StopLine::kMaxBytes> line{};
  const std::size_t length = stop_line.Build(name, line);
  static_cast<void>(WriteText(Stream::kError, std::string_view(line.data(), length)));
  EndBySignal(number);
}

[[noreturn]] void ThrowCannotHandle(const char* name) {
  throw std::runtime_error(std::string("cannot handle ") + name + ": " + SystemErrorReason(errno));
}

}  // namespace

void RemoveTemporaryFilesOnStop(std::string_view program_name) {
  stop_line.SetProgramName(program_name);
  struct sigaction action {};
  action.sa_handler = StopOnSignal;
  ::sigemptyset(&action.sa_mask);
  for (const SignalName& s : kStopSignals) ::sigaddset(&action.sa_mask, s.number);
  for (const SignalName& s : kStopSignals) {
    struct sigaction current {};
    if (::sigaction(s.number, nullptr, &current) != 0) ThrowCannotHandle(s.name);
    if (current.sa_handler == SIG_IGN) continue;  // the parent meant it to be ignored
    if (::sigaction(s.number, &action, nullptr) != 0) ThrowCannotHandle(s.name);
  }
}

void FailWritesToClosedPipes() noexcept {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);  // fails only for an invalid signal number
}

void FailWritesBeyondTheFileSizeLimit() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  if (::sigaction(SIGXFSZ, &ignore, nullptr) != 0) ThrowCannotHandle("SIGXFSZ");
}

}  // namespace platform
