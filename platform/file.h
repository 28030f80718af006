#pragma once
// Files: a file read front to back, and a file replaced whole. One implementation per system:
// platform/posix/ and platform/win32/.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// A file opened for reading, read front to back in pieces of the caller's size.
class InputFile {
 public:
  // Opens path, following symbolic links, without waiting on a FIFO. `role` names the file in
  // messages: InputFile(path, "template file") throws std::runtime_error
  // "cannot open template file PATH: REASON" when path cannot be opened, is a directory, or is
  // anything else but a regular file (a FIFO, a device: "not a regular file").
  InputFile(const std::filesystem::path& path, std::string_view role);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The next bytes into buffer; 0 at the end. Throws std::runtime_error
  // "cannot read ROLE PATH: REASON" on a read error.
  std::size_t Read(std::span<char> buffer);
  // The file's size in bytes when it was opened.
  std::uintmax_t Size() const;
  void Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Replaces a file's content as one unit: the constructor opens a temporary file beside the
// target, Write appends to it, Commit flushes it to disk and renames it over the target. Until
// Commit succeeds the target keeps its old content; a writer destroyed uncommitted, or one whose
// Write or Commit failed, removes its temporary file, and so does a stop signal once
// RemoveTemporaryFilesOnStop is in force.
//
// The target is the file that path names once symbolic links are followed: a link stays a link
// and the file it names gets the new content (a link to a missing file: that file is created).
// The replacement keeps what the target was: its owner and group where this process may set
// them, its permissions and its other access rules (POSIX: extended attributes, ACLs among
// them; Windows: the security descriptor and the attributes). A file with more than one hard
// link is replaced like any other: the path gets a file of its own, the other links keep the
// old content.
class FileReplacement {
 public:
  // Throws std::runtime_error naming path when its directory does not exist, the target is a
  // directory or read-only (no write permission, or the read-only attribute), or the temporary
  // file cannot be created.
  explicit FileReplacement(const std::filesystem::path& path);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Throws std::runtime_error "cannot write PATH: REASON" when a write fails.
  void Write(std::string_view bytes);
  // Throws std::runtime_error naming the path when the flush or the rename fails; once the
  // rename is done, a failure to make it durable says that the file was replaced.
  void Commit();

  // Removes the temporary files that replacements of path by processes that no longer run left
  // behind (a run killed outright, a power cut), and nothing else. Best effort: never throws.
  static void RemoveLeftovers(const std::filesystem::path& path) noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// From now on a stop request (POSIX: SIGTERM, SIGINT, SIGHUP; Windows: Ctrl+C, Ctrl+Break,
// closing the console, logging off, shutting down) removes the temporary files of every
// FileReplacement, writes "PROGRAM_NAME: stopped by SIGNAL" and one line end to standard error
// and ends the process with status 1. Throws std::runtime_error when it cannot be arranged.
void RemoveTemporaryFilesOnStop(std::string_view program_name);

// An exclusive lock on a directory for as long as it lives, held against other processes that
// take it; released when the process ends, however it ends. Adds no file.
class RunLock {
 public:
  // Takes the lock at once or throws std::runtime_error
  // "another run of PROGRAM_NAME holds the lock on DIRECTORY".
  RunLock(const std::filesystem::path& directory, std::string_view program_name);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
