#pragma once
// The failures of the file implementations, in the words that both systems use.

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The reason given for a FIFO, a device, a pipe or a socket where a file is wanted.
inline constexpr std::string_view kNotARegularFile = "not a regular file";

// "WHAT PATH: " and the system's reason for the error code `code`.
std::string SystemErrorMessage(std::string_view what, const std::filesystem::path& path, int code);

// Whether code is one of codes: a system's error codes that one failure may come as.
template <typename Code, std::size_t kCount>
constexpr bool IsOneOf(Code code, const std::array<Code, kCount>& codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Throws std::runtime_error "WHAT PATH: REASON".
[[noreturn]] void ThrowPath(std::string_view what, const std::filesystem::path& path,
                            std::string_view reason);

// Throws std::runtime_error SystemErrorMessage(what, path, code).
[[noreturn]] void ThrowSystemError(std::string_view what, const std::filesystem::path& path,
                                   int code);

}  // namespace platform
