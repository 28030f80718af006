#include "platform/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace platform {

// The text as it stands: UTF-8 with LF line ends is what Linux's users read. Written again
// after an interrupted or partial write.
bool WriteText(Stream stream, std::string_view text) noexcept {
  const int fd = stream == Stream::kOutput ? STDOUT_FILENO : STDERR_FILENO;
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace platform
