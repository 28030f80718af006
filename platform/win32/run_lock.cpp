// The run lock on Windows: a named mutex for the directory, in the namespace of every session.

#include "platform/run_lock.h"

#include <windows.h>

#include <cwctype>
#include <stdexcept>
#include <string>

#include "platform/files/name_hash.h"
#include "platform/messages.h"
#include "platform/path_names.h"
#include "platform/win32/file_handles.h"

namespace platform {
namespace {

// directory in a form that opens it whatever its name: as it stands, or, when Windows would take
// it for another file (a directory named "con", "wiki."), in the form that Windows takes as
// written ("\\?\D:\...\con", "\\?\UNC\server\share\...").
std::filesystem::path OpenablePath(const std::filesystem::path& directory) {
  if (!WindowsPathChange(PathText(directory))) return directory;
  // Not std::filesystem::absolute: GetFullPathNameW is what would change the name.
  const std::filesystem::path full =
      (directory.is_absolute() ? directory : std::filesystem::current_path() / directory)
          .lexically_normal()
          .make_preferred();
  const std::wstring text = full.native();
  if (text.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + text.substr(2);
  return LR"(\\?\)" + text;
}

// The name of the mutex that stands for the lock on directory: the same for every spelling of
// the directory's path (case, links, a relative path), in the namespace of every session.
std::wstring LockName(const std::filesystem::path& directory, std::wstring_view program_name) {
  const HANDLE handle = ::CreateFileW(OpenablePath(directory).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowLastError("cannot lock", directory);
  std::wstring final_path = FinalPathOf(handle).wstring();
  ::CloseHandle(handle);
  if (final_path.empty()) final_path = std::filesystem::absolute(directory).wstring();
  for (wchar_t& c : final_path) c = static_cast<wchar_t>(std::towupper(c));
  return L"Global\\" + std::wstring(program_name) + L".lock." + NameHash(final_path);
}

}  // namespace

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
    if (::GetLastError() == ERROR_ACCESS_DENIED) throw RunLockHeld(held);
    ThrowLastError("cannot lock", directory);
  }
  // An abandoned mutex is one whose run ended without releasing it: the lock is free.
  const DWORD waited = ::WaitForSingleObject(s.mutex, 0);
  if (waited == WAIT_TIMEOUT) throw RunLockHeld(held);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) ThrowLastError("cannot lock", directory);
  s.owned = true;
}

RunLock::~RunLock() = default;

}  // namespace platform
