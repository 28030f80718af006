#pragma once
// Whether the process can have no more file descriptors: the cause that libcurl and glibc's
// iconv_open do not tell apart from others (a connect that fails, a charset whose module cannot
// be loaded).

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/http/failure.h"

namespace platform::posix {

inline bool OutOfDescriptors() {
  const int fd = ::eventfd(0, EFD_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return errno == EMFILE || errno == ENFILE;
}

// Throws the failure of a conversion for charset that the process had no descriptor for.
[[noreturn]] inline void ThrowOutOfDescriptors(std::string_view charset) {
  throw std::runtime_error("cannot open a conversion for charset \"" + std::string(charset) +
                           "\": " + http::TooManyOpenFilesReason());
}

}  // namespace platform::posix
