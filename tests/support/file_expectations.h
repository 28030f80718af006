#pragma once
// What each system says and does where a file test expects a system's own answer: the reasons
// its messages give, a read-only file, a path that is no regular file, and the count of what
// the process holds open.

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace test_support {

#ifdef _WIN32
// The reason for a missing file, and for a directory where a file is wanted.
inline constexpr std::string_view kMissingFileReason = "system error 2 (file not found)";
inline constexpr std::string_view kIsADirectoryReason = "the path is a directory";
#else
inline constexpr std::string_view kMissingFileReason = "No such file or directory";
inline constexpr std::string_view kIsADirectoryReason = "Is a directory";
#endif

// Makes a file read-only while it lives (POSIX: no write permission bits; Windows: the
// read-only attribute), and writable again, so that the temporary directory can be removed.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::filesystem::path& path) : path_(path) {
#ifdef _WIN32
    const bool done = ::SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_READONLY) != 0;
#else
    const bool done = ::chmod(path_.c_str(), 0444) == 0;
#endif
    if (!done) throw std::runtime_error("cannot make " + path_.string() + " read-only");
  }
  ~ReadOnlyFile() {
#ifdef _WIN32
    ::SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
#else
    ::chmod(path_.c_str(), 0644);
#endif
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

 private:
  std::filesystem::path path_;
};

// A path that names something to read that is no regular file: a FIFO made in dir (POSIX), the
// NUL device (Windows).
inline std::filesystem::path NotARegularFile(const std::filesystem::path& dir) {
#ifdef _WIN32
  static_cast<void>(dir);
  return L"NUL";
#else
  const std::filesystem::path fifo = dir / "fifo";
  if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + fifo.string());
  return fifo;
#endif
}

#ifdef _WIN32
// The handles that this process holds, found by asking the system about each handle value in
// turn: handle values are multiples of 4, and the system gives each new handle the lowest value
// free, so a process of fewer than 4,096 handles has them all below 16,384. The system's handle
// table would list them too, but Wine's server (8.0) can crash while it lists the handles of a
// process that is ending at that moment, and every Wine program of the session then hangs or fails
// with it.
inline std::size_t HandlesByProbing() {
  constexpr std::uintptr_t kLastValue = 16'384;
  std::size_t count = 0;
  for (std::uintptr_t value = 4; value <= kLastValue; value += 4) {
    DWORD flags = 0;
    if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}
#endif

// How many descriptors (POSIX) or handles (Windows) the process holds open; 0 where the system
// does not tell. Windows: GetProcessHandleCount, or, where that gives 0 (Wine), the handle
// values that the system knows in this process.
inline std::size_t OpenHandleCount() {
#ifdef _WIN32
  DWORD count = 0;
  ::GetProcessHandleCount(::GetCurrentProcess(), &count);
  return count != 0 ? count : HandlesByProbing();
#else
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
#endif
}

}  // namespace test_support
