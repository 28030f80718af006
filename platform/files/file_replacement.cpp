// The file replacement, the same on every system: the steps, their order and their messages,
// over the calls of platform/files/replacement_system.h.

#include "platform/file_replacement.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/file_errors.h"
#include "platform/files/replacement_system.h"
#include "platform/files/stop_cleanup.h"
#include "platform/files/temporary_name.h"
#include "platform/messages.h"

namespace platform {
namespace {

namespace sys = replacement;
namespace fs = std::filesystem;

// Symbolic links followed at most, as the system itself does.
constexpr int kMaxSymlinks = 40;

constexpr int kTemporaryNameAttempts = 100;
// Bytes handed to the system in one write: a Windows write takes a 32-bit length.
constexpr std::size_t kMaxWriteBytes = std::size_t{1} << 30;
// Written bytes handed to the disk at a time.
constexpr std::uint64_t kWritebackBytes = std::uint64_t{8} << 20;

// What a target that is no regular file is, as messages say it.
struct KindWords {
  fs::file_type type;
  std::string_view words;
};
constexpr std::array<KindWords, 6> kKindWords{{
    {fs::file_type::directory, "a directory"},
    {fs::file_type::character, "a character device"},
    {fs::file_type::block, "a block device"},
    {fs::file_type::fifo, "a FIFO"},
    {fs::file_type::socket, "a socket"},
    {fs::file_type::unknown, "no regular file"},
}};

std::string_view WordsFor(fs::file_type type) {
  const auto* found = std::find_if(kKindWords.begin(), kKindWords.end(),
                                   [type](const KindWords& k) { return k.type == type; });
  return found == kKindWords.end() ? kKindWords.back().words : found->words;
}

struct Located {
  fs::path target;            // the path with its symbolic links followed
  bool through_link = false;  // the path itself is a symbolic link
  fs::file_status status;     // of the target
};

// What path leads to: for a link to a missing file, that file (which a replacement creates).
Located Locate(const fs::path& path) {
  Located found{path, false, {}};
  std::error_code error;
  for (int i = 0; fs::is_symlink(fs::symlink_status(found.target, error)); ++i) {
    const fs::path link = fs::read_symlink(found.target, error);
    if (error) ThrowPath("cannot write", path, "cannot read the link: " + error.message());
    if (i == kMaxSymlinks) ThrowPath("cannot write", path, "too many levels of symbolic links");
    found.target = DirectoryOf(found.target) / link;  // an absolute link replaces it all
    found.through_link = true;
  }
  found.target = sys::FinalPath(found.target);
  found.status = fs::status(found.target, error);
  if (error && found.status.type() != fs::file_type::not_found) {
    ThrowPath("cannot write", path, error.message());
  }
  return found;
}

// Throws unless the directory that is to hold target exists.
void RequireDirectory(const fs::path& path, const fs::path& directory) {
  const fs::file_type type = Locate(directory).status.type();
  if (type == fs::file_type::not_found) {
    ThrowPath("cannot write", path, "directory " + PathText(directory) + " does not exist");
  }
  if (type != fs::file_type::directory) {
    ThrowPath("cannot write", path, PathText(directory) + " is not a directory");
  }
}

// Throws unless what path leads to may be replaced: nothing, or a regular file that is not
// read-only. No write permission at all counts as read-only even for a user whom the system
// would let write it anyway.
void RequireReplaceable(const fs::path& path, const Located& found) {
  const fs::file_type type = found.status.type();
  if (type == fs::file_type::not_found) return;
  if (type != fs::file_type::regular) {
    const std::string what = found.through_link
                                 ? "it leads to " + PathText(found.target) + ", which is "
                                 : std::string("it is ");
    ThrowPath("cannot write", path,
              what + std::string(WordsFor(type)) + "; only a regular file is replaced");
  }
  constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write |
                               fs::perms::others_write;  // Windows: unless the read-only attribute
  if ((found.status.permissions() & kWrite) == fs::perms::none) {
    ThrowPath("cannot write", path, "the file is read-only");
  }
}

std::string RefusalReason(const sys::IdentityRefusal& r) {
  using Reason = sys::IdentityRefusal::Reason;
  switch (r.reason) {
    case Reason::kNotTheOwner:
      return "not the file's owner";
    case Reason::kNotInTheGroup:
      return "not in the file's group";
    case Reason::kSystemRefuses:
      break;
  }
  return "the system refuses: " + SystemErrorReason(r.error);
}

std::string RefusalMessage(const std::filesystem::path& path, const sys::IdentityRefusal& r) {
  return PathMessage("cannot write", path,
                     "the run's user " + r.runner + " cannot give its replacement the file's " +
                         r.identity + " (" + RefusalReason(r) +
                         "); run as the file's owner, or make " + r.runner + " its owner");
}

}  // namespace

struct FileReplacement::State {
  State() = default;
  ~State() { Discard(); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  std::filesystem::path path;       // as the caller named it, for messages
  std::filesystem::path target;     // the file replaced: path with its symbolic links followed
  std::filesystem::path temporary;  // empty once renamed or removed
  sys::FileHandle file = sys::kNoFile;
  int entry = -1;                    // in the table of temporary files that a stop removes
  std::uint64_t written = 0;         // bytes written so far
  std::uint64_t handed_to_disk = 0;  // bytes before this offset are on their way to the disk

  // Closes and removes the temporary file, if there is one.
  void Discard() noexcept {
    if (file != sys::kNoFile) sys::Close(std::exchange(file, sys::kNoFile));
    if (!temporary.empty()) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      temporary.clear();
    }
    temporary_files_to_remove.Unregister(std::exchange(entry, -1));
  }

  // Discards the temporary file and throws message; the target keeps its old content.
  [[noreturn]] void Fail(const std::string& message) {
    Discard();
    throw std::runtime_error(message);
  }

  void RequireOpen() const {
    if (file == sys::kNoFile) ThrowPath("cannot write", path, "the file is already closed");
  }

  // Creates the temporary file beside the target, to replace it (replacing) or to be created.
  void CreateTemporary(bool replacing) {
    sys::Created created;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      std::filesystem::path name = TemporaryName(target, sys::ThisProcessId());
      // Registered before it exists, so that no moment has a file that a stop misses.
      entry = temporary_files_to_remove.Register(name.native());
      created = sys::CreateExclusive(name, replacing ? &target : nullptr);
      if (created.file != sys::kNoFile) {
        file = created.file;
        temporary = std::move(name);
        return;
      }
      temporary_files_to_remove.Unregister(std::exchange(entry, -1));
      if (!created.name_taken) {
        ThrowPath("cannot write", path,
                  "cannot create " + PathText(name) + ": " + SystemErrorReason(created.error));
      }
    }
    ThrowPath("cannot write", path,
              "cannot create a temporary file in " + PathText(DirectoryOf(target)) + ": " +
                  SystemErrorReason(created.error));
  }
};

FileReplacement::FileReplacement(const std::filesystem::path& path)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  const Located found = Locate(path);
  s.target = found.target;
  RequireDirectory(path, DirectoryOf(s.target));
  RequireReplaceable(path, found);
  const bool replacing = found.status.type() == fs::file_type::regular;
  s.CreateTemporary(replacing);
  if (!replacing) return;
  std::optional<sys::IdentityRefusal> refusal;
  try {
    refusal = sys::CopyIdentity(s.file, s.temporary, s.target);
  } catch (const std::runtime_error& e) {
    s.Fail(PathMessage("cannot write", path, e.what()));
  }
  if (refusal) s.Fail(RefusalMessage(path, *refusal));
}

FileReplacement::~FileReplacement() = default;

void FileReplacement::Check(const std::filesystem::path& path) { FileReplacement probe(path); }

void FileReplacement::Write(std::string_view bytes) {
  State& s = *state_;
  s.RequireOpen();
  while (!bytes.empty()) {
    std::size_t n = 0;
    const int error = sys::WriteSome(s.file, bytes.substr(0, kMaxWriteBytes), n);
    if (error != 0) s.Fail(SystemErrorMessage("cannot write", s.path, error));
    bytes.remove_prefix(n);
    s.written += n;
  }
  // Once a large amount has added up, the disk writes while the caller produces more, and
  // Commit's flush has less to wait for.
  if (s.written - s.handed_to_disk >= kWritebackBytes) {
    sys::StartWriteback(s.file, s.handed_to_disk, s.written - s.handed_to_disk);
    s.handed_to_disk = s.written;
  }
}

void FileReplacement::Commit() {
  State& s = *state_;
  s.RequireOpen();
  if (const int error = sys::FlushAndClose(std::exchange(s.file, sys::kNoFile))) {
    s.Fail(SystemErrorMessage("cannot write", s.path, error));
  }
  if (const int error = sys::RenameOver(s.temporary, s.target)) {
    s.Fail(SystemErrorMessage("cannot replace", s.path, error));
  }
  s.temporary.clear();
  temporary_files_to_remove.Unregister(std::exchange(s.entry, -1));
  // The file is replaced by now whatever happens here: a failure says so.
  const std::filesystem::path directory = DirectoryOf(s.target);
  if (const int error = sys::SyncDirectory(directory)) {
    ThrowPath(s.path.string() + " was replaced, but its directory", directory,
              "cannot be synced: " + SystemErrorReason(error));
  }
}

void FileReplacement::RemoveLeftovers(const std::filesystem::path& path) noexcept {
  try {
    const fs::path target = Locate(path).target;
    const std::filesystem::path directory = DirectoryOf(target);
    std::vector<std::filesystem::path> leftovers;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
      const std::uint64_t owner =
          TemporaryNameOwner(entry.path().filename(), target.filename(), sys::MaxProcessId());
      // A writer that still runs (another program's run that writes the same file) keeps its
      // file, and so does anything of the name that is no regular file.
      if (owner != 0 && owner != sys::ThisProcessId() && !sys::IsProcessAlive(owner) &&
          entry.is_regular_file(error) && !entry.is_symlink(error)) {
        leftovers.push_back(entry.path());
      }
    }
    for (const std::filesystem::path& leftover : leftovers)
      std::filesystem::remove(leftover, error);
  } catch (...) {
    // Best effort: a file left now is removed by a later run.
  }
}

}  // namespace platform
