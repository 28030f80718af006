#pragma once
// What a file replacement (platform/file_replacement.h, written once in
// platform/files/file_replacement.cpp) asks of the system: a few calls, each system's in
// platform/linux/file_replacement.cpp or platform/win32/file_replacement.cpp. Errors come back
// as the system's error codes (errno, GetLastError()), which SystemErrorReason puts in words;
// the replacement makes the messages.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::replacement {

// An open file: a descriptor, or the value of a HANDLE.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

// The file that path names, found by the system: for a link that the C++ library does not
// see as one (Windows: the links of Wine's file system beneath it), the file it leads to; path
// itself where the system cannot tell (a missing file).
std::filesystem::path FinalPath(const std::filesystem::path& path);

struct Created {
  FileHandle file = kNoFile;
  int error = 0;            // when no file was made
  bool name_taken = false;  // ... because something has the name already
};

// Creates the file name, which must not exist, for writing: to replace model (an existing
// regular file: Windows gives it model's attributes) or, for nullptr, a missing file (POSIX:
// the mode 0666 under the umask). Windows marks it to go when its handle closes, so that a
// process ended outright leaves nothing behind.
Created CreateExclusive(const std::filesystem::path& name, const std::filesystem::path* model);

// Why a new file cannot be given what the file it replaces is, in words.
struct IdentityRefusal {
  enum class Reason { kNotTheOwner, kNotInTheGroup, kSystemRefuses };
  std::string identity;  // e.g. "owner www-data (uid 33) and group www-data (gid 33)"
  std::string runner;    // the user this process runs as, e.g. "wiki (uid 1001)"
  Reason reason = Reason::kSystemRefuses;
  int error = 0;  // the system's error code, for kSystemRefuses
};

// Gives file, made by CreateExclusive as name, what model is: POSIX: its owner and group, mode
// and extended attributes (ACLs among them); Windows: its owner and DACL. The refusal when the
// system does not let this process give the owner, group or DACL; throws std::runtime_error
// naming model on another failure.
std::optional<IdentityRefusal> CopyIdentity(FileHandle file, const std::filesystem::path& name,
                                            const std::filesystem::path& model);

// Writes a first part of bytes (not empty) to file; sets written to its length. The error code
// when nothing could be written.
int WriteSome(FileHandle file, std::string_view bytes, std::size_t& written);
// Starts handing the written bytes [offset, offset + length) to the disk, where the system can.
void StartWriteback(FileHandle file, std::uint64_t offset, std::uint64_t length) noexcept;
// Flushes file to the disk, keeps it past its handle (Windows) and closes it; the error code of
// the first step that failed, the file closed all the same.
int FlushAndClose(FileHandle file);
void Close(FileHandle file) noexcept;

// Renames from over to as one step; the error code on failure.
int RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);
// Makes a rename in directory durable; the error code on failure.
int SyncDirectory(const std::filesystem::path& directory);

std::uint64_t ThisProcessId();
std::uint64_t MaxProcessId();
bool IsProcessAlive(std::uint64_t id);

}  // namespace platform::replacement
