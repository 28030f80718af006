#include "platform/program_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace {

// The working directory, put back when the test ends.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& path)
      : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingDirectory() { std::filesystem::current_path(saved_); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path saved_;
};

TEST(ProgramDirectoryTest, IsTheExecutablesDirectoryWhateverTheWorkingDirectory) {
  const test_support::TempDir elsewhere;
  const WorkingDirectory cd(elsewhere.path());
  const std::filesystem::path directory = platform::ProgramDirectory();
  EXPECT_TRUE(directory.is_absolute()) << directory;
  // The test program, with the file name extension that the system gives programs, if any.
  EXPECT_TRUE(std::filesystem::is_regular_file(directory / "platform_test") ||
              std::filesystem::is_regular_file(directory / "platform_test.exe"))
      << directory;
  EXPECT_NE(std::filesystem::canonical(directory), std::filesystem::canonical(elsewhere.path()));
}

}  // namespace
