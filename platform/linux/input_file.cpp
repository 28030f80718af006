// The input file on POSIX systems: a descriptor of open(2), read with read(2).

#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files/file_errors.h"

namespace platform {
namespace {

// read(2) that retries when a signal interrupts it; -1 with errno set on failure.
ssize_t ReadSome(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

struct InputFile::State {
  ~State() {
    if (fd >= 0) ::close(fd);
  }
  std::filesystem::path path;
  std::string role;
  int fd = -1;
  std::uintmax_t size = 0;
};

InputFile::InputFile(const std::filesystem::path& path, std::string_view role)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  s.role = role;
  const std::string what = "cannot open " + s.role;
  // O_NONBLOCK: the open of a FIFO returns at once instead of waiting for a writer, so that
  // it can be refused; reads block again below.
  s.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (s.fd < 0) ThrowSystemError(what, path, errno);
  struct stat st {};
  if (::fstat(s.fd, &st) != 0) ThrowSystemError(what, path, errno);
  if (S_ISDIR(st.st_mode)) ThrowSystemError(what, path, EISDIR);
  if (!S_ISREG(st.st_mode)) ThrowPath(what, path, kNotARegularFile);
  const int flags = ::fcntl(s.fd, F_GETFL);
  if (flags < 0 || ::fcntl(s.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ThrowSystemError(what, path, errno);
  }
  s.size = static_cast<std::uintmax_t>(st.st_size);
  ::posix_fadvise(s.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

InputFile::~InputFile() = default;

std::size_t InputFile::Read(std::span<char> buffer) {
  State& s = *state_;
  if (s.fd < 0) ThrowSystemError("cannot read " + s.role, s.path, EBADF);
  const ssize_t n = ReadSome(s.fd, buffer.data(), buffer.size());
  if (n < 0) ThrowSystemError("cannot read " + s.role, s.path, errno);
  return static_cast<std::size_t>(n);
}

std::uintmax_t InputFile::Size() const { return state_->size; }

std::uintmax_t InputFile::CurrentSize() const {
  const State& s = *state_;
  struct stat st {};
  if (::fstat(s.fd, &st) != 0) ThrowSystemError("cannot read " + s.role, s.path, errno);
  return static_cast<std::uintmax_t>(st.st_size);
}

void InputFile::Close() {
  State& s = *state_;
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
}

}  // namespace platform
