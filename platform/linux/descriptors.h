#pragma once
// Whether the process can have no more file descriptors: the cause that libcurl and glibc's
// iconv_open do not tell apart from others (a connect that fails, a charset whose module cannot
// be loaded).

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace platform::posix {

inline bool OutOfDescriptors() {
  const int fd = ::eventfd(0, EFD_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return errno == EMFILE || errno == ENFILE;
}

}  // namespace platform::posix
