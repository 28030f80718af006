// What a file replacement asks of a POSIX system (platform/files/replacement_system.h): open(2)
// with O_EXCL, fchown(2), fchmod(2) and the extended attributes, fsync(2) and rename(2).

#include <fcntl.h>
#include <grp.h>
#include <linux/limits.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/files/file_errors.h"
#include "platform/files/replacement_system.h"
#include "platform/messages.h"

namespace platform::replacement {
namespace {

constexpr mode_t kPermissionBits = 07777;  // with the set-id and sticky bits

// An extended attribute that cannot be copied for one of these reasons is left behind: the
// file system has none, or only a privileged process may set it (trusted.*, some security.*).
constexpr std::array<int, 3> kUncopiableAttributeErrors{ENOTSUP, EPERM, EACCES};

// The extended attributes of from, POSIX ACLs (system.posix_acl_access) among them, set on fd.
// Buffers of the system's largest list and value need no second try.
void CopyExtendedAttributes(const std::filesystem::path& from, int fd) {
  std::vector<char> list(XATTR_LIST_MAX);
  std::vector<char> value(XATTR_SIZE_MAX);
  const ssize_t size = ::listxattr(from.c_str(), list.data(), list.size());
  if (size < 0 && IsOneOf(errno, kUncopiableAttributeErrors)) return;
  if (size < 0) ThrowSystemError("cannot list the extended attributes of", from, errno);
  // The list holds the names one after the other, each ended by a NUL.
  for (const char* name = list.data(); name < list.data() + size; name += std::strlen(name) + 1) {
    const ssize_t got = ::getxattr(from.c_str(), name, value.data(), value.size());
    if (got < 0 && (errno == ENODATA || IsOneOf(errno, kUncopiableAttributeErrors))) continue;
    if (got < 0)
      ThrowSystemError("cannot read extended attribute " + std::string(name) + " of", from, errno);
    if (::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(got), 0) != 0 &&
        !IsOneOf(errno, kUncopiableAttributeErrors)) {
      ThrowSystemError("cannot copy extended attribute " + std::string(name) + " of", from, errno);
    }
  }
}

// "wiki (uid 1001)", or "uid 1001" for an id without a name: an entry that lookup (getpwuid_r,
// getgrgid_r) finds, and its name.
template <typename Entry>
std::string Named(unsigned id, const char* id_kind,
                  int (*lookup)(unsigned, Entry*, char*, std::size_t, Entry**),
                  char* Entry::*name) {
  std::vector<char> buffer(16384);
  Entry entry{};
  Entry* found = nullptr;
  lookup(id, &entry, buffer.data(), buffer.size(), &found);
  const std::string number = std::string(id_kind) + " " + std::to_string(id);
  return found == nullptr ? number : std::string(found->*name) + " (" + number + ")";
}

std::string UserWords(uid_t uid) { return Named(uid, "uid", ::getpwuid_r, &passwd::pw_name); }

bool InGroup(gid_t gid) {
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
  return ::getegid() == gid || std::count(groups.begin(), groups.begin() + std::max(n, 0), gid);
}

IdentityRefusal OwnerRefusal(const struct stat& model, int error) {
  const uid_t runner = ::geteuid();
  const bool may = runner == 0 || (runner == model.st_uid && InGroup(model.st_gid));
  return {"owner " + UserWords(model.st_uid) + " and group " +
              Named(model.st_gid, "gid", ::getgrgid_r, &group::gr_name),
          UserWords(runner),
          may                      ? IdentityRefusal::Reason::kSystemRefuses
          : runner != model.st_uid ? IdentityRefusal::Reason::kNotTheOwner
                                   : IdentityRefusal::Reason::kNotInTheGroup,
          error};
}

}  // namespace

// The C++ library follows every link of a POSIX system.
std::filesystem::path FinalPath(const std::filesystem::path& path) { return path; }

Created CreateExclusive(const std::filesystem::path& name, const std::filesystem::path* model) {
  // A replacement stays this user's alone until CopyIdentity gives it the target's mode.
  const int fd =
      ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, model != nullptr ? 0600 : 0666);
  if (fd >= 0) return {fd};
  return {kNoFile, errno, errno == EEXIST};
}

std::optional<IdentityRefusal> CopyIdentity(FileHandle file, const std::filesystem::path&,
                                            const std::filesystem::path& model) {
  const int fd = static_cast<int>(file);
  struct stat from {};
  struct stat own {};
  if (::stat(model.c_str(), &from) != 0 || ::fstat(fd, &own) != 0) {
    ThrowSystemError("cannot read the owner of", model, errno);
  }
  if ((own.st_uid != from.st_uid || own.st_gid != from.st_gid) &&
      ::fchown(fd, from.st_uid, from.st_gid) != 0) {
    return OwnerRefusal(from, errno);
  }
  // After the owner, which may clear the set-id bits; the ACL's mask goes with the mode.
  if (::fchmod(fd, from.st_mode & kPermissionBits) != 0) {
    ThrowSystemError("cannot give the mode of", model, errno);
  }
  CopyExtendedAttributes(model, fd);
  return std::nullopt;
}

int WriteSome(FileHandle file, std::string_view bytes, std::size_t& written) {
  for (;;) {
    const ssize_t n = ::write(static_cast<int>(file), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    written = n > 0 ? static_cast<std::size_t>(n) : 0;
    return n > 0 ? 0 : n < 0 ? errno : EIO;
  }
}

void StartWriteback(FileHandle file, std::uint64_t offset, std::uint64_t length) noexcept {
  ::sync_file_range(static_cast<int>(file), static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
}

int FlushAndClose(FileHandle file) {
  const int fd = static_cast<int>(file);
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  return ::close(fd) == 0 || error != 0 ? error : errno;
}

void Close(FileHandle file) noexcept { ::close(static_cast<int>(file)); }

int RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int SyncDirectory(const std::filesystem::path& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error == EINVAL ? 0 : error;  // a file system that cannot sync a directory
}

std::uint64_t ThisProcessId() { return static_cast<std::uint64_t>(::getpid()); }

std::uint64_t MaxProcessId() { return std::numeric_limits<pid_t>::max(); }

bool IsProcessAlive(std::uint64_t id) {
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
}

}  // namespace platform::replacement
