#include "platform/program_dir.h"

#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/messages.h"

namespace platform {
namespace {

constexpr DWORD kFirstBufferUnits = MAX_PATH;
// Windows paths are at most 32,767 units long, plus the terminator.
constexpr DWORD kMaxBufferUnits = 0x10000;

[[noreturn]] void ThrowNotFound(const std::string& reason) {
  throw std::runtime_error("cannot find the program's directory: " + reason);
}

// The full path of the running executable, however long it is.
std::wstring ModuleFileName() {
  std::wstring name(kFirstBufferUnits, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(name.size());
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetModuleFileNameW(nullptr, name.data(), size);
    if (n == 0) ThrowNotFound("GetModuleFileNameW: " + SystemErrorReason(::GetLastError()));
    // A name that fills the buffer may have been cut, and is then not terminated.
    if (n < size && ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      name.resize(n);
      return name;
    }
    if (size >= kMaxBufferUnits) ThrowNotFound("the executable's path is too long");
    name.resize(size * 2);
  }
}

}  // namespace

std::filesystem::path ProgramDirectory() {
  const std::filesystem::path executable(ModuleFileName());
  if (!executable.is_absolute() || !executable.has_parent_path()) {
    ThrowNotFound("GetModuleFileNameW names " + PathText(executable));
  }
  return executable.parent_path();
}

}  // namespace platform
