#include "platform/arguments.h"

#include <string>
#include <vector>

namespace platform {

// A POSIX system hands the bytes over as they were given; paths are bytes there.
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace platform
