#pragma once
// The input file: a file read front to back. One implementation per system, in
// platform/linux/input_file.cpp and platform/win32/input_file.cpp.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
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
  // The file's size in bytes now. Throws std::runtime_error "cannot read ROLE PATH: REASON".
  std::uintmax_t CurrentSize() const;
  void Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
