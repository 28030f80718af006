#pragma once
// The file replacement: a file's content replaced as one unit. Written once, in
// platform/files/file_replacement.cpp, over each system's calls
// (platform/files/replacement_system.h).

#include <filesystem>
#include <memory>
#include <string_view>

namespace platform {

// Replaces a file's content as one unit: the constructor opens a temporary file beside the
// target, Write appends to it, Commit flushes it to disk and renames it over the target. Until
// Commit succeeds the target keeps its old content; a writer destroyed uncommitted, or one whose
// Write or Commit failed, removes its temporary file, and so does a stop request once
// RemoveTemporaryFilesOnStop (platform/stop_handling.h) is in force.
//
// The target is the file that path names once symbolic links are followed: a link stays a link
// and the file it names gets the new content (a link to a missing file: that file is created).
// Only a regular file is replaced: a directory, a device, a FIFO or a socket, or a link to one,
// is refused before anything is written. The replacement is what the target was: its owner and
// group (or the replacement is refused), its permissions and its other access rules (POSIX:
// extended attributes, ACLs among them; Windows: the owner, the DACL and the attributes). A
// file with more than one hard link is replaced like any other: the path gets a file of its
// own, the other links keep the old content.
class FileReplacement {
 public:
  // Throws std::runtime_error naming path when its directory does not exist, the target is no
  // regular file ("cannot write P: it is a FIFO; only a regular file is replaced") or is
  // read-only (no write permission, or the read-only attribute), the temporary file cannot be
  // created, or it cannot be given the target's owner and group: "cannot write P: the run's
  // user wiki (uid 1001) cannot give its replacement the file's owner www-data (uid 33) and
  // group www-data (gid 33) (not the file's owner); run as the file's owner, ...".
  explicit FileReplacement(const std::filesystem::path& path);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Throws std::runtime_error "cannot write PATH: REASON" when a write fails.
  void Write(std::string_view bytes);
  // Throws std::runtime_error naming the path when the flush or the rename fails; once the
  // rename is done, a failure to make it durable says that the file was replaced.
  void Commit();

  // Throws as the constructor would for path, and leaves path as it was: a replacement made and
  // discarded, so that a run finds out before it does anything else.
  static void Check(const std::filesystem::path& path);

  // Removes the temporary files that replacements of path by processes that no longer run left
  // behind (a run killed outright, a power cut), and nothing else. Best effort: never throws.
  static void RemoveLeftovers(const std::filesystem::path& path) noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
