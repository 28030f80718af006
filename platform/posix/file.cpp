#include "platform/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages.h"

namespace platform {
namespace {

// "<what> <path>: <the system's reason>".
std::string ErrorText(std::string_view what, const std::filesystem::path& path, int error) {
  return PathMessage(what, path, SystemErrorReason(error));
}

[[noreturn]] void ThrowErrno(std::string_view what, const std::filesystem::path& path, int error) {
  throw std::runtime_error(ErrorText(what, path, error));
}

// read(2) that retries when a signal interrupts it; -1 with errno set on failure.
ssize_t ReadSome(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// The directory that holds path: "." for a bare file name.
std::filesystem::path DirectoryOf(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// A name for the temporary file beside target that no other writer of this process or of
// another process picks at the same time.
std::filesystem::path TemporaryName(const std::filesystem::path& target) {
  static std::atomic<unsigned long> counter{0};
  std::string name = ".";
  name += target.filename().string();
  name += '.';
  name += std::to_string(::getpid());
  name += '.';
  name += std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
  name += ".tmp";
  return DirectoryOf(target) / name;
}

constexpr int kTemporaryNameAttempts = 100;
constexpr mode_t kPermissionBits = 0777;
constexpr mode_t kWritePermissionBits = 0222;
constexpr mode_t kNewFileMode = 0666;  // before the umask
constexpr std::size_t kMaxWriteBytes = std::size_t{1} << 30;
// The size of a huge page of memory on the common systems that have them.
constexpr std::uintptr_t kHugePageBytes = std::uintptr_t{2} << 20;

// Written bytes handed to the disk at a time.
constexpr std::size_t kWritebackBytes = std::size_t{8} << 20;

}  // namespace

// ---------------------------------------------------------------------------------------------
// InputFile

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
  s.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (s.fd < 0) ThrowErrno(what, path, errno);
  struct stat st {};
  if (::fstat(s.fd, &st) != 0) ThrowErrno(what, path, errno);
  if (S_ISDIR(st.st_mode)) ThrowErrno(what, path, EISDIR);
  s.size = S_ISREG(st.st_mode) ? static_cast<std::uintmax_t>(st.st_size) : 0;
  ::posix_fadvise(s.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

InputFile::~InputFile() = default;

std::size_t InputFile::Read(std::span<char> buffer) {
  State& s = *state_;
  if (s.fd < 0) ThrowErrno("cannot read " + s.role, s.path, EBADF);
  const ssize_t n = ReadSome(s.fd, buffer.data(), buffer.size());
  if (n < 0) ThrowErrno("cannot read " + s.role, s.path, errno);
  return static_cast<std::size_t>(n);
}

std::uintmax_t InputFile::Size() const { return state_->size; }

void InputFile::Close() {
  State& s = *state_;
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
}

void ReserveTextBuffer(std::u16string& text, std::uintmax_t units) {
  if (units > text.max_size()) {
    throw std::length_error("cannot reserve room for " + std::to_string(units) +
                            " code units of text");
  }
  text.reserve(static_cast<std::size_t>(units));
#ifdef MADV_HUGEPAGE
  // The whole huge pages inside the reservation.
  const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
  const std::uintptr_t end = begin + text.capacity() * sizeof(char16_t);
  const std::uintptr_t first = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const std::uintptr_t last = end & ~(kHugePageBytes - 1);
  if (first < last) {
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#endif
}

// ---------------------------------------------------------------------------------------------
// FileReplacement

struct FileReplacement::State {
  State() = default;
  ~State() { Discard(); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  std::filesystem::path path;
  std::filesystem::path temporary;  // empty once renamed or removed
  int fd = -1;
  off_t written = 0;          // bytes written so far
  off_t writeback_start = 0;  // bytes before this offset are handed to the disk already

  // Closes and removes the temporary file, if there is one.
  void Discard() noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!temporary.empty()) ::unlink(temporary.c_str());
    temporary.clear();
  }

  // Hands what was written since the last call to the disk once it adds up to a large amount,
  // so that the disk writes while the caller produces more and Commit's fsync has less to wait
  // for. Only a start: fsync still makes the content durable and reports any error.
  void StartWriteback() noexcept {
    if (written - writeback_start < static_cast<off_t>(kWritebackBytes)) return;
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(fd, writeback_start, written - writeback_start, SYNC_FILE_RANGE_WRITE);
#endif
    writeback_start = written;
  }

  // Discards the temporary file and throws message; the target keeps its old content.
  [[noreturn]] void Fail(std::string message) {
    Discard();
    throw std::runtime_error(message);
  }
};

FileReplacement::FileReplacement(const std::filesystem::path& path)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  const std::filesystem::path directory = DirectoryOf(path);

  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      throw std::runtime_error("cannot write " + path.string() + ": directory " +
                               directory.string() + " does not exist");
    }
    ThrowErrno("cannot write " + path.string() + ": directory", directory, errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    throw std::runtime_error("cannot write " + path.string() + ": " + directory.string() +
                             " is not a directory");
  }

  // An existing target must be writable. No write permission bits at all count as read-only
  // even for a user whom the system would let write it anyway.
  bool keep_mode = false;
  mode_t mode = kNewFileMode;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) ThrowErrno("cannot write", path, EISDIR);
    if ((st.st_mode & kWritePermissionBits) == 0) {
      throw std::runtime_error("cannot write " + path.string() + ": the file is read-only");
    }
    if (::access(path.c_str(), W_OK) != 0) ThrowErrno("cannot write", path, errno);
    keep_mode = true;
    mode = st.st_mode & kPermissionBits;
  } else if (errno != ENOENT) {
    ThrowErrno("cannot write", path, errno);
  }

  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    std::filesystem::path temporary = TemporaryName(path);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      s.fd = fd;
      s.temporary = std::move(temporary);
      break;
    }
    if (errno != EEXIST) {
      ThrowErrno("cannot write " + path.string() + ": cannot create", temporary, errno);
    }
  }
  if (s.fd < 0) {
    ThrowErrno("cannot write " + path.string() + ": cannot create a temporary file in", directory,
               EEXIST);
  }
  // The replacement gets the permissions of the file it replaces, whatever the umask.
  if (keep_mode && ::fchmod(s.fd, mode) != 0) s.Fail(ErrorText("cannot write", path, errno));
}

FileReplacement::~FileReplacement() = default;

void FileReplacement::Write(std::string_view bytes) {
  State& s = *state_;
  if (s.fd < 0) {
    throw std::runtime_error("cannot write " + s.path.string() + ": the file is already closed");
  }
  while (!bytes.empty()) {
    const ssize_t n = ::write(s.fd, bytes.data(), std::min(bytes.size(), kMaxWriteBytes));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) s.Fail(ErrorText("cannot write", s.path, n < 0 ? errno : EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
    s.written += n;
  }
  s.StartWriteback();
}

void FileReplacement::Commit() {
  State& s = *state_;
  if (s.fd < 0) {
    throw std::runtime_error("cannot write " + s.path.string() + ": the file is already closed");
  }
  if (::fsync(s.fd) != 0) s.Fail(ErrorText("cannot write", s.path, errno));
  const int fd = s.fd;
  s.fd = -1;
  if (::close(fd) != 0) s.Fail(ErrorText("cannot write", s.path, errno));
  if (::rename(s.temporary.c_str(), s.path.c_str()) != 0) {
    s.Fail(ErrorText("cannot replace", s.path, errno));
  }
  s.temporary.clear();

  // Makes the rename itself durable. Some file systems cannot sync a directory (EINVAL).
  const std::filesystem::path directory = DirectoryOf(s.path);
  const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0)
    ThrowErrno("cannot sync the directory of " + s.path.string() + ":", directory, errno);
  const int synced = ::fsync(dir_fd);
  const int sync_error = errno;
  ::close(dir_fd);
  if (synced != 0 && sync_error != EINVAL) {
    ThrowErrno("cannot sync the directory of " + s.path.string() + ":", directory, sync_error);
  }
}

}  // namespace platform
