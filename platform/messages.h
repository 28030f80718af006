#pragma once
// The wording of the platform layer's messages, the same on every system.

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// A path as messages show it: UTF-8.
std::string PathText(const std::filesystem::path& path);

// "WHAT PATH: REASON". Example: PathMessage("cannot write", "/srv/out.txt", "File too large").
std::string PathMessage(std::string_view what, const std::filesystem::path& path,
                        std::string_view reason);

// The system's reason for the error code `code` (errno on POSIX systems, GetLastError() on
// Windows), as messages show it. One implementation per system.
std::string SystemErrorReason(int code);

}  // namespace platform
