// Files on Windows: wide-character paths from end to end, handles of CreateFileW, and the
// replacement of a file by a rename (MoveFileExW) of a temporary file written beside it.

#include "platform/file.h"

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages.h"
#include "platform/stop_cleanup.h"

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
// The reason given for a pipe, a console or a device where a file is wanted.
constexpr std::string_view kNotARegularFile = "not a regular file";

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

// Whether text is one or more decimal digits.
bool IsDigits(std::wstring_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// The process id in name when name is a temporary name that TemporaryName gives for a target
// called target_name; 0 otherwise.
DWORD TemporaryNameOwner(std::wstring_view name, std::wstring_view target_name) {
  constexpr std::wstring_view kSuffix = L".tmp";
  if (name.size() < target_name.size() + 2 + kSuffix.size() || name[0] != L'.' ||
      name.substr(1, target_name.size()) != target_name || !name.ends_with(kSuffix)) {
    return 0;
  }
  std::wstring_view rest = name.substr(1 + target_name.size());
  rest.remove_suffix(kSuffix.size());  // ".PID.N"
  if (rest.empty() || rest[0] != L'.') return 0;
  rest.remove_prefix(1);
  const std::size_t dot = rest.find(L'.');
  if (dot == rest.npos || !IsDigits(rest.substr(0, dot)) || !IsDigits(rest.substr(dot + 1)) ||
      dot > 10) {
    return 0;
  }
  return static_cast<DWORD>(std::stoul(std::wstring(rest.substr(0, dot))));
}

// Whether a process with the id pid runs now.
bool IsRunning(DWORD pid) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

// The path of the file or directory that handle is open on, symbolic links resolved; empty
// when the system cannot tell.
std::filesystem::path FinalPathOf(HANDLE handle) {
  std::wstring final_path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(handle, final_path.data(),
                                                static_cast<DWORD>(final_path.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < final_path.size()) {
      final_path.resize(n);
      return final_path;
    }
    final_path.resize(n);
  }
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

// ---------------------------------------------------------------------------------------------
// The temporary files of this process, for the console control handler to remove: a fixed
// table that it reads without allocating or locking.

constexpr std::size_t kMaxTemporaryPathUnits = 32768;

TemporaryFileTable<wchar_t, kMaxTemporaryPathUnits> temporary_files;

StopLine stop_line;

struct StopEventName {
  DWORD event;
  const char* name;
};
constexpr std::array<StopEventName, 5> kStopEvents{{{CTRL_C_EVENT, "Ctrl+C"},
                                                    {CTRL_BREAK_EVENT, "Ctrl+Break"},
                                                    {CTRL_CLOSE_EVENT, "closing the console"},
                                                    {CTRL_LOGOFF_EVENT, "logging off"},
                                                    {CTRL_SHUTDOWN_EVENT, "shutting down"}}};

// Runs on a thread of its own: removes the temporary files (an open one goes with its handle,
// which is marked to delete on close), says what stopped the run and ends it with status 1.
BOOL WINAPI StopOnControlEvent(DWORD event) {
  const char* name = nullptr;
  for (const StopEventName& e : kStopEvents) {
    if (e.event == event) name = e.name;
  }
  if (name == nullptr) return FALSE;
  temporary_files.ForEach([](const wchar_t* path) { ::DeleteFileW(path); });
  std::array<char, StopLine::kMaxBytes> line{};
  const std::size_t length = stop_line.Build(name, line);
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(length), &written,
              nullptr);
  ::TerminateProcess(::GetCurrentProcess(), 1);
  return TRUE;
}

// FNV-1a over the UTF-16 code units of text.
std::uint64_t Fnv1a(std::wstring_view text) {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (const wchar_t c : text) {
    hash ^= static_cast<std::uint16_t>(c);
    hash *= 0x100000001b3;
  }
  return hash;
}

// The name of the mutex that stands for the lock on directory: the same for every spelling of
// the directory's path (case, links, a relative path), in the namespace of every session.
std::wstring LockName(const std::filesystem::path& directory, std::wstring_view program_name) {
  const HANDLE handle =
      ::CreateFileW(directory.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowLastError("cannot lock", directory);
  std::wstring final_path = FinalPathOf(handle).wstring();
  ::CloseHandle(handle);
  if (final_path.empty()) final_path = std::filesystem::absolute(directory).wstring();
  for (wchar_t& c : final_path) c = static_cast<wchar_t>(std::towupper(c));
  wchar_t hex[17];
  const std::uint64_t hash = Fnv1a(final_path);
  for (int i = 0; i < 16; ++i) hex[i] = L"0123456789abcdef"[(hash >> (60 - 4 * i)) & 0xf];
  hex[16] = L'\0';
  return L"Global\\" + std::wstring(program_name) + L".lock." + hex;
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

// ---------------------------------------------------------------------------------------------
// FileReplacement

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
    temporary_files.Unregister(slot);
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
  } else if (const DWORD error = ::GetLastError(); !IsMissing(error)) {
    ThrowPath(what, path, SystemErrorReason(static_cast<int>(error)));
  }

  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    std::filesystem::path temporary = TemporaryName(s.target);
    // Registered before it exists, so that no moment has a file that a stop request misses.
    s.slot = temporary_files.Register(temporary.native());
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
    temporary_files.Unregister(s.slot);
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
  if (!SetDeleteOnClose(s.handle, false)) s.Fail("cannot write", ::GetLastError());
  const HANDLE handle = s.handle;
  s.handle = INVALID_HANDLE_VALUE;
  if (!::CloseHandle(handle)) s.Fail("cannot write", ::GetLastError());
  // MOVEFILE_WRITE_THROUGH returns once the rename is on the disk.
  if (!::MoveFileExW(s.temporary.c_str(), s.target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    s.Fail("cannot replace", ::GetLastError());
  }
  s.temporary.clear();
  temporary_files.Unregister(s.slot);
  s.slot = -1;
}

void FileReplacement::RemoveLeftovers(const std::filesystem::path& path) noexcept {
  try {
    const std::filesystem::path target = FinalTarget(path);
    const std::wstring target_name = target.filename().wstring();
    const std::filesystem::path directory = DirectoryOf(target);
    WIN32_FIND_DATAW found{};
    const HANDLE find = ::FindFirstFileW((directory / L".*.tmp").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> leftovers;
    do {
      const DWORD owner = TemporaryNameOwner(found.cFileName, target_name);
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

// ---------------------------------------------------------------------------------------------
// Stopping, and one run at a time

void RemoveTemporaryFilesOnStop(std::string_view program_name) {
  stop_line.SetProgramName(program_name);
  if (!::SetConsoleCtrlHandler(StopOnControlEvent, TRUE)) {
    throw std::runtime_error("cannot handle console control events: " +
                             SystemErrorReason(static_cast<int>(::GetLastError())));
  }
}

struct RunLock::State {
  ~State() {
    if (mutex == nullptr) return;
    if (owned) ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
  }
  HANDLE mutex = nullptr;
  bool owned = false;
};

RunLock::RunLock(const std::filesystem::path& directory, std::string_view program_name)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  const std::wstring name =
      LockName(directory, std::wstring(program_name.begin(), program_name.end()));
  const std::string held =
      "another run of " + std::string(program_name) + " holds the lock on " + PathText(directory);
  s.mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
  if (s.mutex == nullptr) {
    // A mutex that another user's run made, and this user may not open.
    if (::GetLastError() == ERROR_ACCESS_DENIED) throw std::runtime_error(held);
    ThrowLastError("cannot lock", directory);
  }
  // An abandoned mutex is one whose run ended without releasing it: the lock is free.
  const DWORD waited = ::WaitForSingleObject(s.mutex, 0);
  if (waited == WAIT_TIMEOUT) throw std::runtime_error(held);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) ThrowLastError("cannot lock", directory);
  s.owned = true;
}

RunLock::~RunLock() = default;

}  // namespace platform
