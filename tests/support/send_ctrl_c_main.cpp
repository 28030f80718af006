// send-ctrl-c PROCESS_ID: presses Ctrl+C on the console of another process, as a user at that
// console would. A console control event reaches only the processes attached to the sender's
// console, so this program leaves its own console, attaches to the target's and sends the event
// to every process there, ignoring it itself. Status 0 when the event was sent; otherwise 1 and
// a line on standard error that names the call that failed.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

int Failed(const char* what) {
  std::fprintf(stderr, "send-ctrl-c: %s failed: error %lu\n", what,
               static_cast<unsigned long>(::GetLastError()));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: send-ctrl-c PROCESS_ID\n");
    return 2;
  }
  const DWORD target = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
  ::FreeConsole();  // none, when started without one
  if (!::AttachConsole(target)) return Failed("AttachConsole");
  // The event reaches this process too: it goes on unstopped.
  if (!::SetConsoleCtrlHandler(nullptr, TRUE)) return Failed("SetConsoleCtrlHandler");
  // Process group 0: every process attached to the console. Ctrl+C cannot be sent to a group of
  // its own; a process started in a new group ignores it.
  if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return Failed("GenerateConsoleCtrlEvent");
  return 0;
}
