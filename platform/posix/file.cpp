#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages.h"
#include "platform/stop_cleanup.h"

namespace platform {
namespace {

// "<what> <path>: <the system's reason>".
std::string ErrorText(std::string_view what, const std::filesystem::path& path, int error) {
  return PathMessage(what, path, SystemErrorReason(error));
}

[[noreturn]] void ThrowErrno(std::string_view what, const std::filesystem::path& path, int error) {
  throw std::runtime_error(ErrorText(what, path, error));
}

[[noreturn]] void ThrowPath(std::string_view what, const std::filesystem::path& path,
                            std::string_view reason) {
  throw std::runtime_error(PathMessage(what, path, reason));
}

// The reason given for a FIFO, a device or a socket where a file is wanted.
constexpr std::string_view kNotARegularFile = "not a regular file";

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
// another process picks at the same time: ".NAME.PID.N.tmp".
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

// Whether text is one or more decimal digits.
bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process id in name when name is a temporary name that TemporaryName gives for a target
// called target_name; 0 otherwise.
pid_t TemporaryNameOwner(std::string_view name, std::string_view target_name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (name.size() < target_name.size() + 2 + kSuffix.size() || name[0] != '.' ||
      name.substr(1, target_name.size()) != target_name || !name.ends_with(kSuffix)) {
    return 0;
  }
  std::string_view rest = name.substr(1 + target_name.size());
  rest.remove_suffix(kSuffix.size());  // ".PID.N"
  if (rest.empty() || rest[0] != '.') return 0;
  rest.remove_prefix(1);
  const std::size_t dot = rest.find('.');
  if (dot == rest.npos || !IsDigits(rest.substr(0, dot)) || !IsDigits(rest.substr(dot + 1)) ||
      dot > 9) {
    return 0;
  }
  return static_cast<pid_t>(std::stol(std::string(rest.substr(0, dot))));
}

// Symbolic links followed at most, as the system itself does.
constexpr int kMaxSymlinks = 40;

// The file that path ends at once every symbolic link is followed: path itself when it is not
// a link; for a link that names a missing file, that file (which a replacement creates).
std::filesystem::path FinalTarget(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int i = 0; i < kMaxSymlinks; ++i) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
    if (n < 0)
      ThrowErrno("cannot write " + path.string() + ": cannot read the link", current, errno);
    link.resize(static_cast<std::size_t>(n));
    const std::filesystem::path next(link);
    current = next.is_absolute() ? next : DirectoryOf(current) / next;
  }
  ThrowErrno("cannot write", path, ELOOP);
}

// The names in a list of extended attribute names as listxattr gives it.
std::vector<std::string> SplitNames(const std::vector<char>& list) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.size();) {
    const std::string name(list.data() + at);
    at += name.size() + 1;
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// An extended attribute that cannot be copied for one of these reasons is left behind: the
// file system has none, or only a privileged process may set it (trusted.*, some security.*).
bool IsUncopiableAttributeError(int error) {
  return error == ENOTSUP || error == EPERM || error == EACCES;
}

// The extended attributes of from, POSIX ACLs (system.posix_acl_access) among them, set on
// to_fd. Throws naming path when they cannot be read.
void CopyExtendedAttributes(const std::filesystem::path& from, int to_fd,
                            const std::filesystem::path& path) {
  std::vector<char> list;
  for (;;) {
    const ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
    if (size < 0 && IsUncopiableAttributeError(errno)) return;
    if (size < 0)
      ThrowErrno("cannot write " + path.string() + ": cannot list the attributes of", from, errno);
    list.resize(static_cast<std::size_t>(size));
    if (size == 0) return;
    const ssize_t got = ::listxattr(from.c_str(), list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE)
      ThrowErrno("cannot write " + path.string() + ": cannot list the attributes of", from, errno);
  }
  std::vector<char> value;
  for (const std::string& name : SplitNames(list)) {
    ssize_t got = -1;
    for (;;) {
      const ssize_t size = ::getxattr(from.c_str(), name.c_str(), nullptr, 0);
      if (size < 0) break;
      value.resize(static_cast<std::size_t>(size));
      got = ::getxattr(from.c_str(), name.c_str(), value.data(), value.size());
      if (got >= 0 || errno != ERANGE) break;
    }
    if (got < 0) {
      if (errno == ENODATA || IsUncopiableAttributeError(errno)) continue;  // gone meanwhile
      ThrowErrno("cannot write " + path.string() + ": cannot read attribute " + name + " of", from,
                 errno);
    }
    if (::fsetxattr(to_fd, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0 &&
        !IsUncopiableAttributeError(errno)) {
      ThrowErrno("cannot write " + path.string() + ": cannot set attribute " + name +
                     " on the replacement of",
                 from, errno);
    }
  }
}

// Gives fd the owner and group of st where this process may: a user who is not root may give
// a file only a group it belongs to, and keeps the file as its own.
void CopyOwner(int fd, const struct stat& st) {
  struct stat own {};
  if (::fstat(fd, &own) != 0 || (own.st_uid == st.st_uid && own.st_gid == st.st_gid)) return;
  if (::fchown(fd, st.st_uid, st.st_gid) == 0) return;
  if (own.st_gid != st.st_gid) static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), st.st_gid));
}

// ---------------------------------------------------------------------------------------------
// The temporary files of this process, for a signal handler to remove: a fixed table that the
// handler reads without allocating or locking.

constexpr std::size_t kMaxTemporaryPathBytes = 4096;

TemporaryFileTable<char, kMaxTemporaryPathBytes> temporary_files;

StopLine stop_line;

struct SignalName {
  int number;
  const char* name;
};
constexpr std::array<SignalName, 3> kStopSignals{
    {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}};

// Removes the temporary files, says which signal stopped the run and ends it with status 1.
// Only async-signal-safe calls: unlink, write, _exit.
extern "C" void StopOnSignal(int number) {
  temporary_files.ForEach([](const char* path) { ::unlink(path); });
  const char* name = "a signal";
  for (const SignalName& s : kStopSignals) {
    if (s.number == number) name = s.name;
  }
  std::array<char, StopLine::kMaxBytes> line{};
  const std::size_t length = stop_line.Build(name, line);
  static_cast<void>(::write(STDERR_FILENO, line.data(), length));
  ::_exit(1);
}

constexpr int kTemporaryNameAttempts = 100;
constexpr mode_t kPermissionBits = 07777;  // with the set-id and sticky bits
constexpr mode_t kWritePermissionBits = 0222;
constexpr mode_t kNewFileMode = 0666;  // before the umask
constexpr std::size_t kMaxWriteBytes = std::size_t{1} << 30;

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
  // O_NONBLOCK: the open of a FIFO returns at once instead of waiting for a writer, so that
  // it can be refused; reads block again below.
  s.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (s.fd < 0) ThrowErrno(what, path, errno);
  struct stat st {};
  if (::fstat(s.fd, &st) != 0) ThrowErrno(what, path, errno);
  if (S_ISDIR(st.st_mode)) ThrowErrno(what, path, EISDIR);
  if (!S_ISREG(st.st_mode)) ThrowPath(what, path, kNotARegularFile);
  const int flags = ::fcntl(s.fd, F_GETFL);
  if (flags < 0 || ::fcntl(s.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) ThrowErrno(what, path, errno);
  s.size = static_cast<std::uintmax_t>(st.st_size);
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

// ---------------------------------------------------------------------------------------------
// FileReplacement

struct FileReplacement::State {
  State() = default;
  ~State() { Discard(); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  std::filesystem::path path;       // as the caller named it, for messages
  std::filesystem::path target;     // the file replaced: path with its symbolic links followed
  std::filesystem::path temporary;  // empty once renamed or removed
  int fd = -1;
  int slot = -1;              // in the table of temporary files that a stop signal removes
  off_t written = 0;          // bytes written so far
  off_t writeback_start = 0;  // bytes before this offset are handed to the disk already

  // Closes and removes the temporary file, if there is one.
  void Discard() noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!temporary.empty()) ::unlink(temporary.c_str());
    temporary.clear();
    temporary_files.Unregister(slot);
    slot = -1;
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

  // Creates the temporary file beside the target with the given mode (before the umask).
  void CreateTemporary(mode_t mode) {
    const std::filesystem::path directory = DirectoryOf(target);
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      std::filesystem::path name = TemporaryName(target);
      // Registered before it exists, so that no moment has a file that a stop signal misses.
      slot = temporary_files.Register(name.native());
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd >= 0) {
        temporary = std::move(name);
        return;
      }
      const int error = errno;
      temporary_files.Unregister(slot);
      slot = -1;
      if (error != EEXIST) {
        ThrowErrno("cannot write " + path.string() + ": cannot create", name, error);
      }
    }
    ThrowErrno("cannot write " + path.string() + ": cannot create a temporary file in", directory,
               EEXIST);
  }
};

FileReplacement::FileReplacement(const std::filesystem::path& path)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  s.target = FinalTarget(path);
  const std::filesystem::path directory = DirectoryOf(s.target);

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
  bool exists = false;
  struct stat target_st {};
  if (::stat(s.target.c_str(), &target_st) == 0) {
    if (S_ISDIR(target_st.st_mode)) ThrowErrno("cannot write", path, EISDIR);
    if ((target_st.st_mode & kWritePermissionBits) == 0) {
      throw std::runtime_error("cannot write " + path.string() + ": the file is read-only");
    }
    if (::access(s.target.c_str(), W_OK) != 0) ThrowErrno("cannot write", path, errno);
    exists = true;
  } else if (errno != ENOENT) {
    ThrowErrno("cannot write", path, errno);
  }

  s.CreateTemporary(exists ? target_st.st_mode & kPermissionBits : kNewFileMode);
  if (!exists) return;
  // The replacement is what the file was: owner and group (where this process may set them),
  // mode whatever the umask (after the owner, which may clear set-id bits), and extended
  // attributes, with the ACL, whose mask goes with the mode.
  CopyOwner(s.fd, target_st);
  if (::fchmod(s.fd, target_st.st_mode & kPermissionBits) != 0) {
    s.Fail(ErrorText("cannot write", path, errno));
  }
  try {
    CopyExtendedAttributes(s.target, s.fd, path);
  } catch (const std::runtime_error& e) {
    s.Fail(e.what());
  }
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
  if (::rename(s.temporary.c_str(), s.target.c_str()) != 0) {
    s.Fail(ErrorText("cannot replace", s.path, errno));
  }
  s.temporary.clear();
  temporary_files.Unregister(s.slot);
  s.slot = -1;

  // Makes the rename itself durable. Some file systems cannot sync a directory (EINVAL). The
  // file is replaced by now whatever happens here: a failure says so.
  const std::filesystem::path directory = DirectoryOf(s.target);
  const std::string what = s.path.string() + " was replaced, but its directory";
  const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) ThrowPath(what, directory, "cannot be synced: " + SystemErrorReason(errno));
  const int synced = ::fsync(dir_fd);
  const int sync_error = errno;
  ::close(dir_fd);
  if (synced != 0 && sync_error != EINVAL) {
    ThrowPath(what, directory, "cannot be synced: " + SystemErrorReason(sync_error));
  }
}

void FileReplacement::RemoveLeftovers(const std::filesystem::path& path) noexcept {
  try {
    const std::filesystem::path target = FinalTarget(path);
    const std::string target_name = target.filename().string();
    const std::filesystem::path directory = DirectoryOf(target);
    DIR* const dir = ::opendir(directory.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir)) {
      const pid_t owner = TemporaryNameOwner(entry->d_name, target_name);
      // A writer that still runs (another program's run that writes the same file) keeps its
      // file.
      if (owner > 0 && owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH) {
        leftovers.emplace_back(entry->d_name);
      }
    }
    ::closedir(dir);
    for (const std::string& name : leftovers) {
      struct stat st {};
      const std::filesystem::path leftover = directory / name;
      if (::lstat(leftover.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(leftover.c_str());
    }
  } catch (...) {
    // Best effort: a file left now is removed by a later run.
  }
}

// ---------------------------------------------------------------------------------------------
// Stopping, and one run at a time

void RemoveTemporaryFilesOnStop(std::string_view program_name) {
  stop_line.SetProgramName(program_name);
  struct sigaction action {};
  action.sa_handler = StopOnSignal;
  ::sigemptyset(&action.sa_mask);
  for (const SignalName& s : kStopSignals) ::sigaddset(&action.sa_mask, s.number);
  for (const SignalName& s : kStopSignals) {
    if (::sigaction(s.number, &action, nullptr) != 0) {
      throw std::runtime_error(std::string("cannot handle ") + s.name + ": " +
                               SystemErrorReason(errno));
    }
  }
}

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
  if (s.fd < 0) ThrowErrno("cannot lock", directory, errno);
  while (::flock(s.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      throw std::runtime_error("another run of " + std::string(program_name) +
                               " holds the lock on " + PathText(directory));
    }
    ThrowErrno("cannot lock", directory, errno);
  }
}

RunLock::~RunLock() = default;

}  // namespace platform
