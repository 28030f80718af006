#pragma once
// The run lock: one run at a time on a directory. One implementation per system, in
// platform/linux/run_lock.cpp and platform/win32/run_lock.cpp.

#include <filesystem>
#include <memory>
#include <string_view>

namespace platform {

// An exclusive lock on a directory for as long as it lives, held against other processes that
// take it; released when the process ends, however it ends. Adds no file.
class RunLock {
 public:
  // Takes the lock at once or throws std::runtime_error
  // "another run of PROGRAM_NAME holds the lock on DIRECTORY".
  RunLock(const std::filesystem::path& directory, std::string_view program_name);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
