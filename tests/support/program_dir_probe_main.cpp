// program-dir-probe: status 0 when platform::ProgramDirectory() is the directory named by the
// environment variable REFRESH_TEST_EXPECTED_PROGRAM_DIRECTORY, 1 (with both on standard
// error) when it is another, 2 when the variable is not set. A test copies it to the directory
// to be found and starts it from there.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "platform/messages.h"
#include "platform/program_dir.h"

int main() {
  std::wstring expected(0x8000, L'\0');
  expected.resize(::GetEnvironmentVariableW(L"REFRESH_TEST_EXPECTED_PROGRAM_DIRECTORY",
                                            expected.data(), static_cast<DWORD>(expected.size())));
  if (expected.empty()) {
    std::fprintf(stderr, "program-dir-probe: REFRESH_TEST_EXPECTED_PROGRAM_DIRECTORY is not set\n");
    return 2;
  }
  try {
    const std::filesystem::path found = platform::ProgramDirectory();
    if (found == std::filesystem::path(expected)) return 0;
    std::fprintf(stderr, "program-dir-probe: found %s, expected %s\n",
                 platform::PathText(found).c_str(),
                 platform::PathText(std::filesystem::path(expected)).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "program-dir-probe: %s\n", e.what());
  }
  return 1;
}
