#pragma once
// What a stop handler (a signal handler on POSIX systems, a console control handler on Windows)
// needs at hand: the temporary files of this process and the line that tells why the run
// stopped, kept in fixed tables that it reads without allocating or locking.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace platform {

// The paths of the temporary files to remove when the process is stopped. Char is the system's
// path unit; kMaxPathUnits bounds a path, its NUL included.
template <typename Char, std::size_t kMaxPathUnits>
class TemporaryFileTable {
 public:
  static constexpr std::size_t kEntries = 8;

  // The index of the entry that now holds a copy of path; -1 when path is too long or every
  // entry is taken (the file is then left to the next run's clean-up).
  int Register(std::basic_string_view<Char> path) noexcept {
    if (path.size() >= kMaxPathUnits) return -1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Entry& entry = entries_[i];
      bool expected = false;
      if (!entry.claimed.compare_exchange_strong(expected, true)) continue;
      std::memcpy(entry.path.data(), path.data(), path.size() * sizeof(Char));
      entry.path[path.size()] = Char{0};
      entry.armed.store(true, std::memory_order_release);
      return static_cast<int>(i);
    }
    return -1;
  }

  // Gives the entry back; -1 does nothing.
  void Unregister(int index) noexcept {
    if (index < 0) return;
    Entry& entry = entries_[static_cast<std::size_t>(index)];
    entry.armed.store(false, std::memory_order_release);
    entry.claimed.store(false, std::memory_order_release);
  }

  // Calls remove with each registered path, NUL-terminated; as safe in a signal handler as
  // remove is.
  template <typename Remove>
  void ForEach(Remove&& remove) const noexcept {
    for (const Entry& entry : entries_) {
      if (entry.armed.load(std::memory_order_acquire)) remove(entry.path.data());
    }
  }

 private:
  struct Entry {
    std::atomic<bool> claimed{false};  // taken by a writer
    std::atomic<bool> armed{false};    // path is complete: remove it when stopped
    std::array<Char, kMaxPathUnits> path{};
  };
  std::array<Entry, kEntries> entries_;
};

// "PROGRAM: stopped by WHAT" and a line end, put together without allocating.
class StopLine {
 public:
  static constexpr std::size_t kMaxBytes = 256;

  // The program name that the line starts with; a longer one is cut.
  void SetProgramName(std::string_view name) noexcept {
    const std::size_t length = name.size() < program_.size() ? name.size() : program_.size() - 1;
    std::memcpy(program_.data(), name.data(), length);
    program_[length] = '\0';
  }

  // Writes the line for `what` (NUL-terminated) into line; returns its length in bytes.
  std::size_t Build(const char* what, std::array<char, kMaxBytes>& line) const noexcept {
    std::size_t length = 0;
    const auto append = [&](const char* text) {
      for (; *text != '\0' && length < line.size(); ++text) line[length++] = *text;
    };
    append(program_.data());
    append(": stopped by ");
    append(what);
    append("\n");
    return length;
  }

 private:
  std::array<char, 64> program_{};
};

// The longest path that the table of this process keeps, in units of the system's paths, its
// NUL included: the longest that Windows opens, and longer than any that a POSIX system does.
inline constexpr std::size_t kMaxTemporaryPathUnits = std::size_t{1} << 15;

using TemporaryPathTable =
    TemporaryFileTable<std::filesystem::path::value_type, kMaxTemporaryPathUnits>;

// The temporary files of this process's file replacements, and the line its stop handler
// writes.
extern TemporaryPathTable temporary_files_to_remove;
extern StopLine stop_line;

}  // namespace platform
