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
  // Opens path. `role` names the file in messages: InputFile(path, "template file") throws
  // std::runtime_error "cannot open template file PATH: REASON" when path cannot be opened or
  // is a directory.
  InputFile(const std::filesystem::path& path, std::string_view role);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The next bytes into buffer; 0 at the end. Throws std::runtime_error
  // "cannot read ROLE PATH: REASON" on a read error.
  std::size_t Read(std::span<char> buffer);
  // The file's size in bytes when it was opened; 0 when it is not a regular file.
  std::uintmax_t Size() const;
  void Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Reserves room for `units` code units in text, which is about to be filled front to back, and
// asks the system to back a large reservation with huge pages where it has them (a hint only).
// Throws std::length_error when units is more than a string can hold.
void ReserveTextBuffer(std::u16string& text, std::uintmax_t units);

// Replaces a file's content as one unit: the constructor opens a temporary file beside the
// target, Write appends to it, Commit flushes it to disk and renames it over the target. Until
// Commit succeeds the target keeps its old content; a writer destroyed uncommitted, or one whose
// Write or Commit failed, removes its temporary file.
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
  // Throws std::runtime_error naming the path when the flush or the rename fails.
  void Commit();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
