// run-in-cmd LINES_FILE: runs each line of LINES_FILE (UTF-8, LF or CR LF) as an operator would
// type it at a command prompt: the line, as it stands, after "cmd.exe /c " in the command line of
// a new cmd.exe (CreateProcessW, so no launcher quotes or escapes anything), in this process's
// working directory and with its standard handles. Before each line it writes "$ " and the line;
// after a line whose cmd ended with a status other than 0, "status N". Blank lines are skipped.
// Status 0 when every line ran (whatever cmd's statuses); 1 when a line could not be started.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "tests/support/windows_utf8.h"

namespace {

void Write(std::string_view text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

// Runs one line through cmd.exe; its status, or -1 when cmd.exe could not be started.
long RunInCmd(std::string_view line) {
  std::wstring command = L"cmd.exe /c " + test_support::WideFromUtf8(line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return -1;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<long>(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: run-in-cmd LINES_FILE\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "run-in-cmd: cannot open %s\n", argv[1]);
    return 1;
  }
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    Write("$ " + line + "\n");
    const long status = RunInCmd(line);
    if (status < 0) {
      std::fprintf(stderr, "run-in-cmd: cannot start cmd.exe for: %s (error %lu)\n", line.c_str(),
                   static_cast<unsigned long>(::GetLastError()));
      return 1;
    }
    if (status != 0) Write("status " + std::to_string(status) + "\n");
  }
  return 0;
}
