// Names that Windows would open as another file: the run's start refuses such a page file on
// Windows alone, and the run lock works in a directory of any name.

#include "platform/path_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "platform/run_lock.h"
#include "tests/support/failures.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::ErrorOf;

constexpr bool kWindows = fs::path::preferred_separator == '\\';

// path in the form that Windows takes as written, so that a test can make and remove a
// directory of a name that Windows would otherwise change; path itself elsewhere.
fs::path AsWritten(const fs::path& path) {
  if constexpr (kWindows) return fs::path(L"\\\\?\\" + path.wstring());
  return path;
}

struct NameCase {
  const char* name;
  const char* path;
  const char* windows_refusal;  // what the refusal says on Windows; other systems take every name
};

TEST(RequireNameAsWrittenTest, RefusesOnWindowsAloneWhatWindowsWouldChange) {
  const NameCase cases[] = {
      {"Plain", "D:\\wiki\\wiki\\A4A2.txt", nullptr},
      {"SpaceAtTheEnd", "D:\\wiki \\A4A2.txt",
       "page file D:\\wiki \\A4A2.txt is a path that Windows would change: its part \"wiki \" "
       "ends in a space, which Windows drops"},
      {"DotAtTheEnd", "D:\\wiki\\A4A2.txt.",
       "page file D:\\wiki\\A4A2.txt. is a path that Windows would change: its part "
       "\"A4A2.txt.\" ends in a dot, which Windows drops"},
      {"DeviceName", "D:\\wiki\\Con.txt",
       "page file D:\\wiki\\Con.txt is a path that Windows would change: its part \"Con.txt\" "
       "is the device name CON, which Windows opens as a device"},
  };
  for (const NameCase& c : cases) {
    if (kWindows && c.windows_refusal != nullptr) {
      EXPECT_EQ(ErrorOf([&] { platform::RequireNameAsWritten(c.path, "page file"); }),
                c.windows_refusal)
          << c.name;
    } else {
      EXPECT_NO_THROW(platform::RequireNameAsWritten(c.path, "page file")) << c.name;
    }
  }
}

TEST(RunLockTest, TakesTheLockInADirectoryOfAnyName) {
  const test_support::TempDir temp;
  for (const char* name : {"con", "NUL.txt", "wiki.", "wiki ", "lpt1"}) {
    const fs::path directory = temp.path() / name;
    fs::create_directory(AsWritten(directory));
    {
      const platform::RunLock first(directory, "refresh-icons");
      std::string message;
      std::thread([&] {
        message = ErrorOf([&] { platform::RunLock second(directory, "refresh-icons"); });
      }).join();
      EXPECT_EQ(message,
                "another run of refresh-icons holds the lock on " + platform::PathText(directory))
          << name;
    }
    std::thread([&] { platform::RunLock again(directory, "refresh-icons"); }).join();
    fs::remove(AsWritten(directory));
  }
}

}  // namespace
