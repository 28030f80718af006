#pragma once
// The run lock: one run at a time on a directory. One implementation per system, in
// platform/linux/run_lock.cpp and platform/win32/run_lock.cpp.

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace platform {

// The refusal of a lock that another process holds: a run that meets it may be tried later.
class RunLockHeld : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An exclusive lock on a directory for as long as it lives, held against other processes that
// take it; released when the process ends, however it ends. Adds no file.
class RunLock {
 public:
  // Takes the lock at once or throws RunLockHeld
  // "another run of PROGRAM_NAME holds the lock on DIRECTORY"; throws std::runtime_error when
  // the lock cannot be taken for another reason.
  RunLock(const std::filesystem::path& directory, std::string_view program_name);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
