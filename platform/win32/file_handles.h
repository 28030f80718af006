#pragma once
// What the Windows file implementations share of the system: attributes and the final path of
// an open handle.

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files/file_errors.h"

namespace platform {

// The reason given for a path that names a directory where a file is wanted.
inline constexpr std::string_view kIsADirectory = "the path is a directory";

inline constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

inline bool IsDirectory(DWORD attributes) {
  return attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The path of the file or directory that handle is open on, symbolic links resolved; empty
// when the system cannot tell.
inline std::filesystem::path FinalPathOf(HANDLE handle) {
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

// Throws std::runtime_error "WHAT PATH: " and the system's reason for GetLastError().
[[noreturn]] inline void ThrowLastError(std::string_view what, const std::filesystem::path& path) {
  ThrowSystemError(what, path, static_cast<int>(::GetLastError()));
}

}  // namespace platform
