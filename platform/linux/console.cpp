#include "platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace platform {
namespace {

// Writes all of bytes to standard error, again after an interrupted or partial write.
void WriteAll(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void WriteReportLine(std::string_view program, std::string_view text) noexcept {
  WriteAll(program);
  WriteAll(": ");
  WriteAll(text);
  WriteAll("\n");
}

}  // namespace platform
