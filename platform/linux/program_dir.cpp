#include "platform/program_dir.h"

#include <unistd.h>

#include <sys/types.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace platform {
namespace {

constexpr const char* kSelfExe = "/proc/self/exe";

// The target of the symbolic link at link, however long it is.
std::string ReadLink(const char* link) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link, target.data(), target.size());
    if (n < 0) {
      throw std::runtime_error(std::string("cannot find the program's directory: ") + link + ": " +
                               std::strerror(errno));
    }
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);  // may have been cut: try again with more room
  }
}

}  // namespace

std::filesystem::path ProgramDirectory() {
  const std::filesystem::path executable = ReadLink(kSelfExe);
  if (!executable.is_absolute() || !executable.has_parent_path()) {
    throw std::runtime_error("cannot find the program's directory: " + std::string(kSelfExe) +
                             " names " + executable.string());
  }
  return executable.parent_path();
}

}  // namespace platform
