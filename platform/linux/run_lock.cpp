// The run lock on Linux: flock(2) on a descriptor of the directory itself.

#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "platform/files/file_errors.h"
#include "platform/messages.h"

namespace platform {

struct RunLock::State {
  ~State() {
    if (fd >= 0) ::close(fd);  // releases the lock
  }
  int fd = -1;
};

RunLock::RunLock(const std::filesystem::path& directory, std::string_view program_name)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (s.fd < 0) ThrowSystemError("cannot lock", directory, errno);
  while (::flock(s.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      throw RunLockHeld("another run of " + std::string(program_name) + " holds the lock on " +
                        PathText(directory));
    }
    ThrowSystemError("cannot lock", directory, errno);
  }
}

RunLock::~RunLock() = default;

}  // namespace platform
