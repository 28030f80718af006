#include "platform/arguments.h"

#include <string>
#include <vector>

namespace platform {

// A POSIX system hands the bytes over as they were given; paths are bytes there.
CommandLine Utf8CommandLine(int argc, char** argv) {
  CommandLine line;
  if (argc > 0 && argv[0] != nullptr) line.program = argv[0];
  for (int i = 1; i < argc; ++i) line.arguments.emplace_back(argv[i]);
  return line;
}

}  // namespace platform
