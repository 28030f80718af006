#pragma once
// A program's command-line arguments as UTF-8 text, whatever the system's code page. One
// implementation per system: platform/linux/ (the bytes of argv) and platform/win32/ (the
// process's UTF-16 command line, so that a name outside the ANSI code page arrives whole).

#include <string>
#include <vector>

namespace platform {

// The arguments after the program's name. Throws std::runtime_error when the system cannot
// give them.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace platform
