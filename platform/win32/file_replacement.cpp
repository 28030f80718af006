// What a file replacement asks of Windows (platform/files/replacement_system.h): wide-character
// paths from end to end, CreateFileW with CREATE_NEW, the security descriptor, and MoveFileExW.

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <array>
#include <limits>
#include <string>

#include "platform/files/replacement_system.h"
#include "platform/messages.h"
#include "platform/win32/file_handles.h"

namespace platform::replacement {
namespace {

// The attributes of a replaced file that its replacement keeps.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
HANDLE HandleOf(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// Whether the file behind handle goes when its last handle is closed.
bool SetDeleteOnClose(HANDLE handle, bool on) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// An account as messages name it: DOMAIN\name, or the SID's text.
std::string AccountWords(PSID sid) {
  std::array<wchar_t, 256> name{};
  std::array<wchar_t, 256> domain{};
  DWORD name_size = name.size();
  DWORD domain_size = domain.size();
  SID_NAME_USE use{};
  if (::LookupAccountSidW(nullptr, sid, name.data(), &name_size, domain.data(), &domain_size,
                          &use)) {
    return PathText(std::wstring(domain.data()) + (domain_size > 0 ? L"\\" : L"") + name.data());
  }
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return "an unknown account";
  const std::string words = PathText(text);
  ::LocalFree(text);
  return words;
}

std::string RunnerWords() {
  std::array<wchar_t, 257> name{};
  DWORD size = name.size();
  return ::GetUserNameW(name.data(), &size) ? PathText(name.data()) : "an unknown user";
}

}  // namespace

// Asked of every existing file, not only of reparse points: Wine shows a link of the file
// system beneath it as a plain file.
std::filesystem::path FinalPath(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == kNoAttributes || IsDirectory(attributes)) return path;
  const HANDLE handle =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return path;
  const std::filesystem::path final_path = FinalPathOf(handle);
  ::CloseHandle(handle);
  return final_path.empty() ? path : final_path;
}

Created CreateExclusive(const std::filesystem::path& name, const std::filesystem::path* model) {
  const DWORD kept = model == nullptr ? 0 : ::GetFileAttributesW(model->c_str()) & kKeptAttributes;
  // DELETE: the file is marked to go when its handle closes; FlushAndClose clears the mark.
  const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                      kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD error = ::GetLastError();
  if (handle == INVALID_HANDLE_VALUE) {
    return {kNoFile, static_cast<int>(error),
            error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS};
  }
  if (!SetDeleteOnClose(handle, true)) {
    const DWORD mark_error = ::GetLastError();
    ::CloseHandle(handle);
    ::DeleteFileW(name.c_str());
    return {kNoFile, static_cast<int>(mark_error)};
  }
  return {reinterpret_cast<FileHandle>(handle)};
}

std::optional<IdentityRefusal> CopyIdentity(FileHandle, const std::filesystem::path& name,
                                            const std::filesystem::path& model) {
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  constexpr SECURITY_INFORMATION kOwner = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
  if (::GetNamedSecurityInfoW(model.c_str(), SE_FILE_OBJECT, kOwner | DACL_SECURITY_INFORMATION,
                              &owner, &group, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return std::nullopt;  // a file system without security descriptors
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  std::wstring target = name.wstring();
  // The DACL, protected from inheritance or not as it was; then the owner, which another user
  // may give only with the right to restore files.
  const SECURITY_INFORMATION protection = (control & SE_DACL_PROTECTED) != 0
                                              ? PROTECTED_DACL_SECURITY_INFORMATION
                                              : UNPROTECTED_DACL_SECURITY_INFORMATION;
  const DWORD dacl_error = dacl == nullptr
                               ? ERROR_SUCCESS
                               : ::SetNamedSecurityInfoW(target.data(), SE_FILE_OBJECT,
                                                         DACL_SECURITY_INFORMATION | protection,
                                                         nullptr, nullptr, dacl, nullptr);
  const DWORD owner_error = dacl_error != ERROR_SUCCESS || owner == nullptr
                                ? ERROR_SUCCESS
                                : ::SetNamedSecurityInfoW(target.data(), SE_FILE_OBJECT, kOwner,
                                                          owner, group, nullptr, nullptr);
  std::optional<IdentityRefusal> refusal;
  if (dacl_error != ERROR_SUCCESS || owner_error != ERROR_SUCCESS) {
    const DWORD error = dacl_error != ERROR_SUCCESS ? dacl_error : owner_error;
    refusal = IdentityRefusal{
        dacl_error != ERROR_SUCCESS ? "access control list" : "owner " + AccountWords(owner),
        RunnerWords(), IdentityRefusal::Reason::kSystemRefuses, static_cast<int>(error)};
  }
  ::LocalFree(descriptor);
  return refusal;
}

int WriteSome(FileHandle file, std::string_view bytes, std::size_t& written) {
  DWORD n = 0;
  const BOOL done =
      ::WriteFile(HandleOf(file), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  written = n;
  return !done ? static_cast<int>(::GetLastError()) : n == 0 ? ERROR_WRITE_FAULT : 0;
}

void StartWriteback(FileHandle, std::uint64_t, std::uint64_t) noexcept {}

int FlushAndClose(FileHandle file) {
  const HANDLE handle = HandleOf(file);
  DWORD error =
      ::FlushFileBuffers(handle) && SetDeleteOnClose(handle, false) ? 0 : ::GetLastError();
  if (!::CloseHandle(handle) && error == 0) error = ::GetLastError();
  return static_cast<int>(error);
}

void Close(FileHandle file) noexcept { ::CloseHandle(HandleOf(file)); }

// MOVEFILE_WRITE_THROUGH returns once the rename is on the disk. The system says "access denied"
// for a target that another program holds open without letting others delete it, which is told
// as a sharing violation ("in use by another program") when the target cannot be opened for
// deletion either.
int RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  const DWORD error = ::GetLastError();
  if (error != ERROR_ACCESS_DENIED) return static_cast<int>(error);
  const HANDLE probe =
      ::CreateFileW(to.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) ::CloseHandle(probe);
  const bool shared = probe == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION;
  return static_cast<int>(shared ? ERROR_SHARING_VIOLATION : error);
}

int SyncDirectory(const std::filesystem::path&) { return 0; }  // the rename wrote through

std::uint64_t ThisProcessId() { return ::GetCurrentProcessId(); }

std::uint64_t MaxProcessId() { return std::numeric_limits<DWORD>::max(); }

bool IsProcessAlive(std::uint64_t id) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

}  // namespace platform::replacement
