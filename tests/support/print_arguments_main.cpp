// print-arguments: stands in for a program that a deployment guide's command starts (copied as
// schtasks.exe, set-page-file.exe, refresh-icons.exe). It writes one line to standard output: "> ",
// its own file name, and each argument in brackets, as the program it stands for would read them
// (the command line split by CommandLineToArgvW, the rule of the C runtime and of schtasks):
//   > schtasks.exe [/create] [/tn] [refresh-icons] [/tr] ["C:\refresh-icons\run.cmd"]
// The line is UTF-8 and ends in LF, so that a test compares it with its expectation byte for byte.
// Status 0; 1 when the line cannot be written.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// CommandLineToArgvW, after windows.h
#include <shellapi.h>

#include <string>

#include "tests/support/windows_utf8.h"

namespace {

std::wstring OwnFileName() {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(path.find_last_of(L"\\/") + 1);
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr) return 1;
  std::string line = "> " + test_support::Utf8FromWide(OwnFileName());
  for (int i = 1; i < count; ++i) line += " [" + test_support::Utf8FromWide(arguments[i]) + "]";
  line += '\n';
  ::LocalFree(arguments);
  DWORD written = 0;
  const bool ok = ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), line.data(),
                              static_cast<DWORD>(line.size()), &written, nullptr) &&
                  written == line.size();
  return ok ? 0 : 1;
}
