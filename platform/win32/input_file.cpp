// The input file on Windows: a handle of CreateFileW, read with ReadFile.

#include "platform/input_file.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/files/file_errors.h"
#include "platform/win32/file_handles.h"

namespace platform {
namespace {

// Bytes handed to ReadFile at a time: its lengths are DWORDs.
constexpr std::size_t kMaxReadBytes = std::size_t{1} << 30;

}  // namespace

// Opens an existing disk file for reading, refuses directories and anything that is not a disk
// file, and hands out its bytes in order. The constructor fills the shared state: path and role
// for the error texts, the handle, and the size at opening. Read and CurrentSize work on the
// handle until Close or the destructor releases it; INVALID_HANDLE_VALUE marks a handle that is
// not open.
struct InputFile::State {
  State(const std::filesystem::path& file_path, std::string_view file_role)
      : path(file_path), role(file_role) {}
  ~State() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
  // A copy would hold the same handle and close it a second time.
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  std::filesystem::path path;
  std::string role;
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::uintmax_t size = 0;
};

InputFile::InputFile(const std::filesystem::path& path, std::string_view role)
    : state_(std::make_unique<State>(path, role)) {
  State& s = *state_;
  const std::string what = "cannot open " + s.role;
  // The sharing flags let other programs write, rename or delete the file while it is open, so
  // CurrentSize may later differ from Size.
  s.handle = ::CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (s.handle == INVALID_HANDLE_VALUE) {
    // Saved first, because GetFileAttributesW can replace the thread's last error.
    const DWORD error = ::GetLastError();
    // A directory cannot be opened as a file: say so rather than "access denied".
    if (IsDirectory(::GetFileAttributesW(path.c_str()))) ThrowPath(what, path, kIsADirectory);
    ThrowSystemError(what, path, static_cast<int>(error));
  }
  // A throw from here on still closes the handle: state_ is already built, so its destructor runs.
  if (::GetFileType(s.handle) != FILE_TYPE_DISK) ThrowPath(what, path, kNotARegularFile);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(s.handle, &info)) ThrowLastError(what, path);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) ThrowPath(what, path, kIsADirectory);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(s.handle, &size)) ThrowLastError(what, path);
  s.size = static_cast<std::uintmax_t>(size.QuadPart);
}

InputFile::~InputFile() = default;

std::size_t InputFile::Read(std::span<char> buffer) {
  State& s = *state_;
  if (s.handle == INVALID_HANDLE_VALUE) {
    ThrowPath("cannot read " + s.role, s.path, "the file is already closed");
  }
  DWORD n = 0;
  // One call reads at most 1 GiB, so a 3 GiB buffer needs several. An empty buffer gives 0, just
  // as the end of the file does.
  const auto want = static_cast<DWORD>(std::min(buffer.size(), kMaxReadBytes));
  if (!::ReadFile(s.handle, buffer.data(), want, &n, nullptr)) {
    // The writer of a pipe has closed it: the end of the input.
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
    ThrowLastError("cannot read " + s.role, s.path);
  }
  return n;
}

std::uintmax_t InputFile::Size() const { return state_->size; }

std::uintmax_t InputFile::CurrentSize() const {
  const State& s = *state_;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(s.handle, &size)) ThrowLastError("cannot read " + s.role, s.path);
  return static_cast<std::uintmax_t>(size.QuadPart);
}

void InputFile::Close() {
  State& s = *state_;
  if (s.handle == INVALID_HANDLE_VALUE) return;
  ::CloseHandle(s.handle);
  // The mark makes a second Close, and the destructor, leave the handle alone.
  s.handle = INVALID_HANDLE_VALUE;
}

}  // namespace platform
