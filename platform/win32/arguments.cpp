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

// argv holds the arguments in the ANSI code page, where a character outside it is lost: the
// UTF-16 command line, split as the C runtime splits it, is the whole text.
std::vector<std::string> Utf8Arguments(int, char**) {
  int count = 0;
  const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> words(
      ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
  if (!words) {
    throw std::runtime_error("cannot read the command line: " +
                             SystemErrorReason(static_cast<int>(::GetLastError())));
  }
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) {
    const std::u8string utf8 = std::filesystem::path(words.get()[i]).u8string();
    arguments.emplace_back(utf8.begin(), utf8.end());
  }
  return arguments;
}

}  // namespace platform
