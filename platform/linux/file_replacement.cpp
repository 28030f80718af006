// The file replacement on POSIX systems: a temporary file made with open(2) beside the target,
// given the target's owner, mode and extended attributes, synced and renamed over it.

#include "platform/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_errors.h"
#include "platform/files/stop_cleanup.h"
#include "platform/files/temporary_name.h"
#include "platform/messages.h"

namespace platform {
namespace {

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
      ThrowSystemError("cannot write " + path.string() + ": cannot read the link", current, errno);
    link.resize(static_cast<std::size_t>(n));
    const std::filesystem::path next(link);
    current = next.is_absolute() ? next : DirectoryOf(current) / next;
  }
  ThrowSystemError("cannot write", path, ELOOP);
}

// An extended attribute that cannot be copied for one of these reasons is left behind: the
// file system has none, or only a privileged process may set it (trusted.*, some security.*).
constexpr std::array<int, 3> kUncopiableAttributeErrors{ENOTSUP, EPERM, EACCES};

// The extended attributes of from, POSIX ACLs (system.posix_acl_access) among them, set on
// to_fd. Throws naming path when they cannot be read.
void CopyExtendedAttributes(const std::filesystem::path& from, int to_fd,
                            const std::filesystem::path& path) {
  std::vector<char> list;
  for (;;) {
    const ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
    if (size < 0 && IsOneOf(errno, kUncopiableAttributeErrors)) return;
    if (size < 0)
      ThrowSystemError("cannot write " + path.string() + ": cannot list the attributes of", from,
                       errno);
    list.resize(static_cast<std::size_t>(size));
    if (size == 0) return;
    const ssize_t got = ::listxattr(from.c_str(), list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE)
      ThrowSystemError("cannot write " + path.string() + ": cannot list the attributes of", from,
                       errno);
  }
  std::vector<char> value;
  // The list holds the names one after the other, each ended by a NUL.
  for (std::size_t at = 0; at < list.size();) {
    const std::string name(list.data() + at);
    at += name.size() + 1;
    if (name.empty()) continue;
    ssize_t got = -1;
    for (;;) {
      const ssize_t size = ::getxattr(from.c_str(), name.c_str(), nullptr, 0);
      if (size < 0) break;
      value.resize(static_cast<std::size_t>(size));
      got = ::getxattr(from.c_str(), name.c_str(), value.data(), value.size());
      if (got >= 0 || errno != ERANGE) break;
    }
    if (got < 0) {
      if (errno == ENODATA || IsOneOf(errno, kUncopiableAttributeErrors))
        continue;  // gone meanwhile
      ThrowSystemError("cannot write " + path.string() + ": cannot read attribute " + name + " of",
                       from, errno);
    }
    if (::fsetxattr(to_fd, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0 &&
        !IsOneOf(errno, kUncopiableAttributeErrors)) {
      ThrowSystemError("cannot write " + path.string() + ": cannot set attribute " + name +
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

constexpr int kTemporaryNameAttempts = 100;
constexpr mode_t kPermissionBits = 07777;  // with the set-id and sticky bits
constexpr mode_t kWritePermissionBits = 0222;
constexpr mode_t kNewFileMode = 0666;  // before the umask
constexpr std::size_t kMaxWriteBytes = std::size_t{1} << 30;

// Written bytes handed to the disk at a time.
constexpr std::size_t kWritebackBytes = std::size_t{8} << 20;

}  // namespace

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
    temporary_files_to_remove.Unregister(slot);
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
      std::filesystem::path name = TemporaryName(target, static_cast<std::uint64_t>(::getpid()));
      // Registered before it exists, so that no moment has a file that a stop signal misses.
      slot = temporary_files_to_remove.Register(name.native());
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd >= 0) {
        temporary = std::move(name);
        return;
      }
      const int error = errno;
      temporary_files_to_remove.Unregister(slot);
      slot = -1;
      if (error != EEXIST) {
        ThrowSystemError("cannot write " + path.string() + ": cannot create", name, error);
      }
    }
    ThrowSystemError("cannot write " + path.string() + ": cannot create a temporary file in",
                     directory, EEXIST);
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
    ThrowSystemError("cannot write " + path.string() + ": directory", directory, errno);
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
    if (S_ISDIR(target_st.st_mode)) ThrowSystemError("cannot write", path, EISDIR);
    if ((target_st.st_mode & kWritePermissionBits) == 0) {
      throw std::runtime_error("cannot write " + path.string() + ": the file is read-only");
    }
    if (::access(s.target.c_str(), W_OK) != 0) ThrowSystemError("cannot write", path, errno);
    exists = true;
  } else if (errno != ENOENT) {
    ThrowSystemError("cannot write", path, errno);
  }

  s.CreateTemporary(exists ? target_st.st_mode & kPermissionBits : kNewFileMode);
  if (!exists) return;
  // The replacement is what the file was: owner and group (where this process may set them),
  // mode whatever the umask (after the owner, which may clear set-id bits), and extended
  // attributes, with the ACL, whose mask goes with the mode.
  CopyOwner(s.fd, target_st);
  if (::fchmod(s.fd, target_st.st_mode & kPermissionBits) != 0) {
    s.Fail(SystemErrorMessage("cannot write", path, errno));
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
    if (n <= 0) s.Fail(SystemErrorMessage("cannot write", s.path, n < 0 ? errno : EIO));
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
  if (::fsync(s.fd) != 0) s.Fail(SystemErrorMessage("cannot write", s.path, errno));
  const int fd = s.fd;
  s.fd = -1;
  if (::close(fd) != 0) s.Fail(SystemErrorMessage("cannot write", s.path, errno));
  if (::rename(s.temporary.c_str(), s.target.c_str()) != 0) {
    s.Fail(SystemErrorMessage("cannot replace", s.path, errno));
  }
  s.temporary.clear();
  temporary_files_to_remove.Unregister(s.slot);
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
    const std::filesystem::path target_name = target.filename();
    const std::filesystem::path directory = DirectoryOf(target);
    DIR* const dir = ::opendir(directory.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir)) {
      const auto owner = static_cast<pid_t>(
          TemporaryNameOwner(entry->d_name, target_name, std::numeric_limits<pid_t>::max()));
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

}  // namespace platform
