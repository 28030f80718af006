// A replacement whose directory cannot be synced after the rename: the target already holds the
// new content, and the failure says so. This executable defines fsync itself, so that the file
// layer linked into it calls this one, which fails for directories while a test asks it to.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_replacement.h"
#include "tests/support/failures.h"
#include "tests/support/temp_dir.h"

namespace {

bool fail_directory_sync = false;

}  // namespace

// fsync as the system does it, but EIO for a directory while fail_directory_sync is set.
extern "C" int fsync(int fd) {
  struct stat st {};
  if (fail_directory_sync && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

TEST(FileReplacementDirectorySyncTest, AFailureAfterTheRenameSaysTheFileWasReplaced) {
  const test_support::TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  test_support::WriteBytes(target, "old");
  platform::FileReplacement out(target);
  out.Write("new");
  fail_directory_sync = true;
  const std::string message = test_support::ErrorOf([&] { out.Commit(); });
  fail_directory_sync = false;
  EXPECT_EQ(message, target.string() + " was replaced, but its directory " + dir.path().string() +
                         ": cannot be synced: " + std::strerror(EIO));
  EXPECT_EQ(test_support::ReadBytes(target), "new");
  EXPECT_EQ(test_support::FileNames(dir.path()), std::vector<std::string>{"out.txt"});
}

}  // namespace
