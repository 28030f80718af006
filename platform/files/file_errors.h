#pragma once
// The failures of the file implementations, in the words that both systems use.

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The reason given for a FIFO, a device, a pipe or a socket where a file is wanted.
inline constexpr std::string_view kNotARegularFile = "not a regular file";

// "WHAT PATH: " and the system's reason for the error code `code`.
std::string SystemErrorMessage(std::string_view what, const std::filesystem::path& path, int code);

// Throws std::runtime_error "WHAT PATH: REASON".
[[noreturn]] void ThrowPath(std::string_view what, const std::filesystem::path& path,
                            std::string_view reason);

// Throws std::runtime_error SystemErrorMessage(what, path, code).
[[noreturn]] void ThrowSystemError(std::string_view what, const std::filesystem::path& path,
                                   int code);

}  // namespace platform
