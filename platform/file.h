#pragma once
// Files: a text file in the legacy code page read line by line, and a file replaced whole.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Reads a text file in the legacy code page (surrogate escapes for invalid bytes) line by line.
// A line ends at CR LF or at a lone CR, and the line end is not part of it; a lone LF is text.
// A file that ends with a line end has no empty line after it. Reads in chunks, so memory does
// not grow with the file.
class LegacyLineReader {
 public:
  // Bytes read from the file at a time.
  static constexpr std::size_t kDefaultChunkBytes = std::size_t{1} << 20;

  // Throws std::runtime_error naming path when it cannot be opened.
  explicit LegacyLineReader(const std::filesystem::path& path,
                            std::size_t chunk_bytes = kDefaultChunkBytes);
  ~LegacyLineReader();
  LegacyLineReader(const LegacyLineReader&) = delete;
  LegacyLineReader& operator=(const LegacyLineReader&) = delete;

  bool AtEnd();
  // The next line; "" at the end. Throws std::runtime_error naming the path on a read error.
  std::u16string ReadLine();
  // The next line as ReadLine gives it, but without a copy of its own where the line lies in one
  // chunk: valid until the next call of AtEnd, ReadLine, ReadLineView or Close.
  std::u16string_view ReadLineView();
  // The file's size in bytes when it was opened: a hint for the caller's buffers.
  std::uintmax_t SizeHint() const;
  void Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Reserves room for `units` code units in text, which is about to be filled front to back, and
// asks the system to back a large reservation with huge pages, which makes the filling cheaper
// (a hint only; a system without them ignores it). Throws std::length_error when units is more
// than a string can hold.
void ReserveTextBuffer(std::u16string& text, std::uintmax_t units);

// Replaces a file's content as one unit: Open writes into a temporary file beside the target,
// Commit flushes it to disk and renames it over the target. Until Commit succeeds the target
// keeps its old content; a writer destroyed uncommitted removes its temporary file.
class FileReplacement {
 public:
  // Throws std::runtime_error naming path when the target exists and is read-only (no write
  // permission bits, or not writable by this user), or the temporary file cannot be created.
  explicit FileReplacement(const std::filesystem::path& path);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  void Write(std::string_view bytes);
  // Writes text in the legacy code page: the bytes of ToLegacyBytes(text), converted and written
  // piece by piece, so that memory for the bytes does not grow with the text. Throws
  // std::runtime_error naming the path when a write fails.
  void WriteLegacyText(std::u16string_view text);
  void Commit();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
