#include "platform/arguments.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace platform {
namespace {

std::string Utf8(const wchar_t* word) {
  const std::u8string utf8 = std::filesystem::path(word).u8string();
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace

// argv holds the command line in the ANSI code page, where a character outside it is lost: the
// UTF-16 command line, split as the C runtime splits it, is the whole text.
CommandLine Utf8CommandLine(int, char**) {
  int count = 0;
  const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> words(
      ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
  if (!words) {
    throw std::runtime_error("cannot read the command line: " +
                             SystemErrorReason(static_cast<int>(::GetLastError())));
  }
  CommandLine line;
  if (count > 0) line.program = Utf8(words.get()[0]);
  for (int i = 1; i < count; ++i) line.arguments.push_back(Utf8(words.get()[i]));
  return line;
}

}  // namespace platform
