#pragma once
// A program's command line as UTF-8 text, whatever the system's code page. One implementation
// per system: platform/linux/ (the bytes of argv) and platform/win32/ (the process's UTF-16
// command line, so that a name outside the ANSI code page arrives whole).

#include <string>
#include <vector>

namespace platform {

struct CommandLine {
  std::string program;                 // the program's name as it was started (argv[0])
  std::vector<std::string> arguments;  // the arguments after it
};

// Example: "D:\<katakana>\refresh-icons.exe" --dry-run, started on Windows, gives the program's
// path in UTF-8 and {"--dry-run"}. Throws std::runtime_error when the system cannot give them.
CommandLine Utf8CommandLine(int argc, char** argv);

}  // namespace platform
