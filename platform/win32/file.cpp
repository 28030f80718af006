// Files on Windows: wide-character paths from end to end, handles of CreateFileW, and the
// replacement of a file by a rename (MoveFileExW) of a temporary file written beside it.

#include "platform/file.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/messages.h"

namespace platform {
namespace {

// Bytes handed to ReadFile or WriteFile at a time: their lengths are DWORDs.
constexpr std::size_t kMaxIoBytes = std::size_t{1} << 30;
constexpr int kTemporaryNameAttempts = 100;
// The attributes of a replaced file that its replacement keeps.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The reason given for a path that names a directory where a file is wanted.
constexpr std::string_view kIsADirectory = "the path is a directory";

[[noreturn]] void ThrowPath(std::string_view what, const std::filesystem::path& path,
                            std::string_view reason) {
  throw std::runtime_error(PathMessage(what, path, reason));
}

[[noreturn]] void ThrowLastError(std::string_view what, const std::filesystem::path& path) {
  const DWORD error = ::GetLastError();
  ThrowPath(what, path, SystemErrorReason(static_cast<int>(error)));
}

constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

bool IsDirectory(DWORD attributes) {
  return attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME;
}

// The directory that holds path: "." for a bare file name.
std::filesystem::path DirectoryOf(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(L".") : parent;
}

// A name for the temporary file beside target that no other writer of this process or of
// another process picks at the same time.
std::filesystem::path TemporaryName(const std::filesystem::path& target) {
  static std::atomic<unsigned long> counter{0};
  std::wstring name = L".";
  name += target.filename().wstring();
  name += L'.';
  name += std::to_wstring(::GetCurrentProcessId());
  name += L'.';
  name += std::to_wstring(counter.fetch_add(1, std::memory_order_relaxed));
  name += L".tmp";
  return DirectoryOf(target) / name;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// InputFile

struct InputFile::State {
  State(const std::filesystem::path& file_path, std::string_view file_role)
      : path(file_path), role(file_role) {}
  ~State() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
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
  s.handle = ::CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (s.handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A directory cannot be opened as a file: say so rather than "access denied".
    if (IsDirectory(::GetFileAttributesW(path.c_str()))) ThrowPath(what, path, kIsADirectory);
    ThrowPath(what, path, SystemErrorReason(static_cast<int>(error)));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(s.handle, &info)) ThrowLastError(what, path);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) ThrowPath(what, path, kIsADirectory);
  LARGE_INTEGER size{};
  if (::GetFileType(s.handle) == FILE_TYPE_DISK && ::GetFileSizeEx(s.handle, &size)) {
    s.size = static_cast<std::uintmax_t>(size.QuadPart);
  }
}

InputFile::~InputFile() = default;

std::size_t InputFile::Read(std::span<char> buffer) {
  State& s = *state_;
  if (s.handle == INVALID_HANDLE_VALUE) {
    ThrowPath("cannot read " + s.role, s.path, "the file is already closed");
  }
  DWORD n = 0;
  const auto want = static_cast<DWORD>(std::min(buffer.size(), kMaxIoBytes));
  if (!::ReadFile(s.handle, buffer.data(), want, &n, nullptr)) {
    // The writer of a pipe has closed it: the end of the input.
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
    ThrowLastError("cannot read " + s.role, s.path);
  }
  return n;
}

std::uintmax_t InputFile::Size() const { return state_->size; }

void InputFile::Close() {
  State& s = *state_;
  if (s.handle == INVALID_HANDLE_VALUE) return;
  ::CloseHandle(s.handle);
  s.handle = INVALID_HANDLE_VALUE;
}

void ReserveTextBuffer(std::u16string& text, std::uintmax_t units) {
  if (units > text.max_size()) {
    throw std::length_error("cannot reserve room for " + std::to_string(units) +
                            " code units of text");
  }
  // Windows backs large allocations with huge pages only for processes that hold the right to
  // lock pages in memory, which this program does not ask for: the reservation is all.
  text.reserve(static_cast<std::size_t>(units));
}

// ---------------------------------------------------------------------------------------------
// FileReplacement

struct FileReplacement::State {
  State() = default;
  ~State() { Discard(); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  std::filesystem::path path;
  std::filesystem::path temporary;  // empty once renamed or removed
  HANDLE handle = INVALID_HANDLE_VALUE;

  // Closes and removes the temporary file, if there is one.
  void Discard() noexcept {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    if (!temporary.empty()) ::DeleteFileW(temporary.c_str());
    temporary.clear();
  }

  // Discards the temporary file and throws "WHAT PATH: REASON" for the error code error; the
  // target keeps its old content.
  [[noreturn]] void Fail(std::string_view what, DWORD error) {
    Discard();
    ThrowPath(what, path, SystemErrorReason(static_cast<int>(error)));
  }

  void RequireOpen() const {
    if (handle == INVALID_HANDLE_VALUE)
      ThrowPath("cannot write", path, "the file is already closed");
  }
};

FileReplacement::FileReplacement(const std::filesystem::path& path)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  const std::filesystem::path directory = DirectoryOf(path);
  const std::string what = "cannot write";

  const DWORD directory_attributes = ::GetFileAttributesW(directory.c_str());
  if (directory_attributes == kNoAttributes) {
    const DWORD error = ::GetLastError();
    if (IsMissing(error)) {
      ThrowPath(what, path, "directory " + PathText(directory) + " does not exist");
    }
    ThrowPath(
        what, path,
        "directory " + PathText(directory) + ": " + SystemErrorReason(static_cast<int>(error)));
  }
  if (!IsDirectory(directory_attributes)) {
    ThrowPath(what, path, PathText(directory) + " is not a directory");
  }

  // An existing target must be a file without the read-only attribute, which MoveFileExW would
  // not replace.
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  const DWORD target_attributes = ::GetFileAttributesW(path.c_str());
  if (target_attributes != kNoAttributes) {
    if (IsDirectory(target_attributes)) ThrowPath(what, path, kIsADirectory);
    if ((target_attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      ThrowPath(what, path, "the file is read-only");
    }
    // The replacement keeps the attributes of the file it replaces.
    if ((target_attributes & kKeptAttributes) != 0)
      attributes = target_attributes & kKeptAttributes;
  } else if (const DWORD error = ::GetLastError(); !IsMissing(error)) {
    ThrowPath(what, path, SystemErrorReason(static_cast<int>(error)));
  }

  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    std::filesystem::path temporary = TemporaryName(path);
    const HANDLE handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        attributes, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      s.handle = handle;
      s.temporary = std::move(temporary);
      return;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      ThrowPath(what, path,
                "cannot create " + PathText(temporary) + ": " +
                    SystemErrorReason(static_cast<int>(error)));
    }
  }
  ThrowPath(what, path,
            "cannot create a temporary file in " + PathText(directory) + ": " +
                SystemErrorReason(ERROR_FILE_EXISTS));
}

FileReplacement::~FileReplacement() = default;

void FileReplacement::Write(std::string_view bytes) {
  State& s = *state_;
  s.RequireOpen();
  while (!bytes.empty()) {
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min(bytes.size(), kMaxIoBytes));
    if (!::WriteFile(s.handle, bytes.data(), want, &n, nullptr)) {
      s.Fail("cannot write", ::GetLastError());
    }
    if (n == 0) s.Fail("cannot write", ERROR_WRITE_FAULT);
    bytes.remove_prefix(n);
  }
}

void FileReplacement::Commit() {
  State& s = *state_;
  s.RequireOpen();
  if (!::FlushFileBuffers(s.handle)) s.Fail("cannot write", ::GetLastError());
  const HANDLE handle = s.handle;
  s.handle = INVALID_HANDLE_VALUE;
  if (!::CloseHandle(handle)) s.Fail("cannot write", ::GetLastError());
  // MOVEFILE_WRITE_THROUGH returns once the rename is on the disk.
  if (!::MoveFileExW(s.temporary.c_str(), s.path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    s.Fail("cannot replace", ::GetLastError());
  }
  s.temporary.clear();
}

}  // namespace platform
