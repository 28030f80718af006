// The file replacement on Windows: wide-character paths from end to end, and the replacement
// of a file by a rename (MoveFileExW) of a temporary file written beside it.

#include "platform/file_replacement.h"

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_errors.h"
#include "platform/files/stop_cleanup.h"
#include "platform/files/temporary_name.h"
#include "platform/messages.h"
#include "platform/win32/file_handles.h"

namespace platform {
namespace {

// Bytes handed to WriteFile at a time: its lengths are DWORDs.
constexpr std::size_t kMaxWriteBytes = std::size_t{1} << 30;
constexpr int kTemporaryNameAttempts = 100;
// The attributes of a replaced file that its replacement keeps.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The errors that say a path names nothing.
constexpr std::array<DWORD, 4> kMissingErrors{ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
                                              ERROR_DIRECTORY, ERROR_INVALID_NAME};

// Whether a process with the id pid runs now.
bool IsRunning(DWORD pid) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

// The file that path ends at once symbolic links are followed: path itself when it names no
// file that can be opened. Asked of every existing file, not only of reparse points: Wine
// shows a link of the file system beneath it as a plain file.
std::filesystem::path FinalTarget(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == kNoAttributes || IsDirectory(attributes)) return path;
  const HANDLE handle =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return path;
  std::filesystem::path final_path = FinalPathOf(handle);
  ::CloseHandle(handle);
  return final_path.empty() ? path : final_path;
}

// Gives the file at to the security descriptor of the file at from: its DACL (protected from
// inheritance or not, as it was), and its owner and group where this process may set them.
void CopySecurity(const std::filesystem::path& from, const std::filesystem::path& to) {
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(
          from.c_str(), SE_FILE_OBJECT,
          OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
          &owner, &group, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return;  // a file system without security descriptors
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  const SECURITY_INFORMATION dacl_information =
      DACL_SECURITY_INFORMATION |
      ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                          : UNPROTECTED_DACL_SECURITY_INFORMATION);
  std::wstring target = to.wstring();
  if (dacl != nullptr) {
    ::SetNamedSecurityInfoW(target.data(), SE_FILE_OBJECT, dacl_information, nullptr, nullptr, dacl,
                            nullptr);
  }
  // Another owner takes the right to restore files; without it the replacement stays this
  // user's, and the group alone may still be set.
  if (::SetNamedSecurityInfoW(target.data(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, owner, group,
                              nullptr, nullptr) != ERROR_SUCCESS) {
    ::SetNamedSecurityInfoW(target.data(), SE_FILE_OBJECT, GROUP_SECURITY_INFORMATION, nullptr,
                            group, nullptr, nullptr);
  }
  ::LocalFree(descriptor);
}

// Whether the file behind handle goes when its last handle is closed.
bool SetDeleteOnClose(HANDLE handle, bool on) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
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
  HANDLE handle = INVALID_HANDLE_VALUE;
  int slot = -1;  // in the table of temporary files that a stop request removes

  // Closes and removes the temporary file, if there is one.
  void Discard() noexcept {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    if (!temporary.empty()) ::DeleteFileW(temporary.c_str());
    temporary.clear();
    temporary_files_to_remove.Unregister(slot);
    slot = -1;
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

namespace {

// Why the rename onto target failed: the system says "access denied" for a target that another
// program holds open without letting others delete it, which is told as a sharing violation
// ("in use by another program") when the target cannot be opened for deletion either.
DWORD RenameError(const std::filesystem::path& target, DWORD error) {
  if (error != ERROR_ACCESS_DENIED) return error;
  const HANDLE probe =
      ::CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    ::CloseHandle(probe);
    return error;
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION : error;
}

}  // namespace

FileReplacement::FileReplacement(const std::filesystem::path& path)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.path = path;
  s.target = FinalTarget(path);
  const std::filesystem::path directory = DirectoryOf(s.target);
  const std::string what = "cannot write";

  const DWORD directory_attributes = ::GetFileAttributesW(directory.c_str());
  if (directory_attributes == kNoAttributes) {
    const DWORD error = ::GetLastError();
    if (IsOneOf(error, kMissingErrors)) {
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
  const DWORD target_attributes = ::GetFileAttributesW(s.target.c_str());
  const bool exists = target_attributes != kNoAttributes;
  if (exists) {
    if (IsDirectory(target_attributes)) ThrowPath(what, path, kIsADirectory);
    if ((target_attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      ThrowPath(what, path, "the file is read-only");
    }
    // The replacement keeps the attributes of the file it replaces.
    if ((target_attributes & kKeptAttributes) != 0)
      attributes = target_attributes & kKeptAttributes;
  } else if (const DWORD error = ::GetLastError(); !IsOneOf(error, kMissingErrors)) {
    ThrowPath(what, path, SystemErrorReason(static_cast<int>(error)));
  }

  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    std::filesystem::path temporary = TemporaryName(s.target, ::GetCurrentProcessId());
    // Registered before it exists, so that no moment has a file that a stop request misses.
    s.slot = temporary_files_to_remove.Register(temporary.native());
    // DELETE: the file is marked to go when its handle closes, so that a process ended
    // outright leaves nothing behind; Commit clears the mark before the rename.
    const HANDLE handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                        CREATE_NEW, attributes, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      s.handle = handle;
      s.temporary = std::move(temporary);
      if (!SetDeleteOnClose(s.handle, true)) s.Fail(what, ::GetLastError());
      if (exists) CopySecurity(s.target, s.temporary);
      return;
    }
    const DWORD error = ::GetLastError();
    temporary_files_to_remove.Unregister(s.slot);
    s.slot = -1;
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
    const auto want = static_cast<DWORD>(std::min(bytes.size(), kMaxWriteBytes));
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
  if (!SetDeleteOnClose(s.handle, false)) s.Fail("cannot write", ::GetLastError());
  const HANDLE handle = s.handle;
  s.handle = INVALID_HANDLE_VALUE;
  if (!::CloseHandle(handle)) s.Fail("cannot write", ::GetLastError());
  // MOVEFILE_WRITE_THROUGH returns once the rename is on the disk.
  if (!::MoveFileExW(s.temporary.c_str(), s.target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    s.Fail("cannot replace", RenameError(s.target, ::GetLastError()));
  }
  s.temporary.clear();
  temporary_files_to_remove.Unregister(s.slot);
  s.slot = -1;
}

void FileReplacement::RemoveLeftovers(const std::filesystem::path& path) noexcept {
  try {
    const std::filesystem::path target = FinalTarget(path);
    const std::filesystem::path target_name = target.filename();
    const std::filesystem::path directory = DirectoryOf(target);
    WIN32_FIND_DATAW found{};
    const HANDLE find = ::FindFirstFileW((directory / L".*.tmp").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> leftovers;
    do {
      const auto owner = static_cast<DWORD>(TemporaryNameOwner(
          std::filesystem::path(found.cFileName), target_name, std::numeric_limits<DWORD>::max()));
      if (owner != 0 && owner != ::GetCurrentProcessId() && !IsRunning(owner) &&
          (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
              0) {
        leftovers.emplace_back(found.cFileName);
      }
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    for (const std::wstring& name : leftovers) ::DeleteFileW((directory / name).c_str());
  } catch (...) {
    // Best effort: a file left now is removed by a later run.
  }
}

}  // namespace platform
