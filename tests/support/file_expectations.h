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

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <vector>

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
// The handles of this process in the system's handle table (NtQuerySystemInformation with
// SystemExtendedHandleInformation: a count and a reserved word, then one entry per handle);
// 0 when the table cannot be read.
inline std::size_t HandlesInTheSystemTable() {
  struct Entry {
    void* object;
    ULONG_PTR process_id;
    ULONG_PTR handle;
    ULONG granted_access;
    USHORT creator_back_trace_index;
    USHORT object_type_index;
    ULONG attributes;
    ULONG reserved;
  };
  using Query = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return 0;
  constexpr ULONG kSystemExtendedHandleInformation = 64;
  constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
  std::vector<unsigned char> table(std::size_t{1} << 16);
  LONG status = kInfoLengthMismatch;
  while (status == kInfoLengthMismatch) {
    ULONG needed = 0;
    status = query(kSystemExtendedHandleInformation, table.data(), static_cast<ULONG>(table.size()),
                   &needed);
    if (status == kInfoLengthMismatch)
      table.resize(std::max<std::size_t>(table.size() * 2, needed));
  }
  if (status != 0) return 0;
  ULONG_PTR entries = 0;
  std::memcpy(&entries, table.data(), sizeof entries);
  const ULONG_PTR self = ::GetCurrentProcessId();
  std::size_t count = 0;
  for (ULONG_PTR i = 0; i < entries; ++i) {
    Entry entry;
    std::memcpy(&entry, table.data() + 2 * sizeof(ULONG_PTR) + i * sizeof(Entry), sizeof entry);
    if (entry.process_id == self) ++count;
  }
  return count;
}
#endif

// How many descriptors (POSIX) or handles (Windows) the process holds open; 0 where the system
// does not tell. Windows: GetProcessHandleCount, or, where that gives 0 (Wine), the process's
// entries in the system's handle table.
inline std::size_t OpenHandleCount() {
#ifdef _WIN32
  DWORD count = 0;
  ::GetProcessHandleCount(::GetCurrentProcess(), &count);
  return count != 0 ? count : HandlesInTheSystemTable();
#else
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
#endif
}

}  // namespace test_support
