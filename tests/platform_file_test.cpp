/*
 * Runs the replacement of files, the reading of a template and the run lock against real files in
 * a temporary directory, with expectations shared by Linux and Windows. A writer opened on a
 * target collects its bytes in a temporary file beside it; Commit puts that file in the target's
 * place, and destroying the writer without a commit drops it. The tests break off this path at
 * different points, then check the target's bytes and the names in the directory, where a stray
 * temporary file would show. Messages are compared whole, except where the system words the reason
 * and only the beginning is fixed.
 */
#include "platform/file_replacement.h"
#include "platform/input_file.h"
#include "platform/run_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "codepage/cp932.h"
#include "platform/messages.h"
#include "tests/support/failures.h"
#include "tests/support/file_expectations.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::ErrorOf;
using test_support::FileNames;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;

// ---------------------------------------------------------------------------------------------
// FileReplacement

TEST(FileReplacementTest, ReplacesContent) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  // The old content is longer than the new, so overwriting it in place without cutting the file
  // would leave a tail behind.
  WriteBytes(target, "old content that is longer than the new one\r\n");
  platform::FileReplacement out(target);
  out.Write("new ");
  // The length is given because a string made from the bare literal would end at once at its
  // leading NUL. It counts 1 + 7 + 2 = 10 bytes, and with the 4 of the first write makes the 14
  // expected below.
  out.Write(std::string("\0content\r\n", 10));
  EXPECT_EQ(ReadBytes(target), "old content that is longer than the new one\r\n");
  out.Commit();
  EXPECT_EQ(ReadBytes(target), std::string("new \0content\r\n", 14));
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(FileReplacementTest, CreatesMissingFile) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  {
    // The block ends the writer's life before the checks, so they also show that destroying a
    // committed writer does not undo its work.
    platform::FileReplacement out(target);
    out.Write("x");
    out.Commit();
  }
  EXPECT_EQ(ReadBytes(target), "x");
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(FileReplacementTest, UncommittedWriterLeavesTargetAndNoTemporaryFile) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteBytes(target, "old");
  {
    platform::FileReplacement out(target);
    out.Write("new");
    // The temporary file stands in the target's own directory, since a rename cannot cross from
    // one file system to another.
    EXPECT_EQ(FileNames(dir.path()).size(), 2u);  // the target and the temporary file
  }
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"out.txt"});
}

// A read-only target (POSIX: no write permission bits; Windows: the read-only attribute) stops
// the replacement before anything is written.
TEST(FileReplacementTest, ReadOnlyTargetIsRefusedAndKept) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteBytes(target, "old");
  // Declared after dir and therefore destroyed before it, while the file still exists.
  const test_support::ReadOnlyFile read_only(target);
  EXPECT_EQ(ErrorOf([&] { platform::FileReplacement out(target); }),
            "cannot write " + target.string() + ": the file is read-only");
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(FileReplacementTest, AfterCommitIsRefusedNamingThePath) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  platform::FileReplacement out(target);
  // A commit without any write is accepted, and it closes the writer for good: a second Commit is
  // an error, not a silent repeat.
  out.Commit();
  EXPECT_EQ(ErrorOf([&] { out.Write("x"); }),
            "cannot write " + target.string() + ": the file is already closed");
  EXPECT_EQ(ErrorOf([&] { out.Commit(); }),
            "cannot write " + target.string() + ": the file is already closed");
}

TEST(FileReplacementTest, RenameFailureRemovesTemporaryFile) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  // The writer has to be opened before the directory takes the name; otherwise the constructor
  // would refuse it, as in DirectoryAsTargetIsRefused, and the rename would never be tried.
  platform::FileReplacement out(target);
  out.Write("new");
  // Something else takes the name meanwhile: a directory that a file cannot replace.
  std::filesystem::create_directory(target);
  // The file inside keeps the directory from being empty, and its content shows afterwards that
  // the failed rename left it alone.
  WriteBytes(target / "keep", "kept");
  const std::string message = ErrorOf([&] { out.Commit(); });
  EXPECT_TRUE(message.starts_with("cannot replace " + target.string() + ": ")) << message;
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"out.txt"});
  EXPECT_EQ(ReadBytes(target / "keep"), "kept");
}

// Paths beyond ASCII reach the system as they are, and messages show them in UTF-8.
TEST(FileReplacementTest, NonAsciiPathsWork) {
  const TempDir dir;
  // A path made from a u8 literal is read as UTF-8 everywhere, while one made from plain chars
  // would be read in the ANSI code page on Windows.
  const std::filesystem::path japanese = dir.path() / std::filesystem::path(u8"\u65E5\u672C");
  std::filesystem::create_directory(japanese);
  const std::filesystem::path target = japanese / std::filesystem::path(u8"\u51FA\u529B.txt");
  {
    platform::FileReplacement out(target);
    // The bytes 82 A0 are not valid UTF-8, so they come back unchanged only if the content is not
    // converted on the way.
    out.Write("\x82\xA0\r\n");
    out.Commit();
  }
  platform::InputFile reader(target, "template file");
  std::string bytes(8, '\0');
  // Read returns how many bytes it put in the buffer, and the string is cut to that: 4 of the 8
  // here.
  bytes.resize(reader.Read(bytes));
  EXPECT_EQ(bytes, "\x82\xA0\r\n");
  reader.Close();
  const std::filesystem::path missing = japanese / std::filesystem::path(u8"\u7121.txt");
  const std::string message =
      ErrorOf([&] { platform::InputFile missing_reader(missing, "template file"); });
  EXPECT_TRUE(
      message.starts_with("cannot open template file " + platform::PathText(missing) + ": "))
      << message;
  // These six bytes are the UTF-8 form of the directory name, U+65E5 and U+672C.
  EXPECT_NE(message.find("\xE6\x97\xA5\xE6\x9C\xAC"), std::string::npos) << message;
}

TEST(FileReplacementTest, MissingDirectoryIsNamed) {
  const TempDir dir;
  const std::filesystem::path missing = dir / "missing";
  const std::filesystem::path target = missing / "out.txt";
  EXPECT_EQ(
      ErrorOf([&] { platform::FileReplacement out(target); }),
      "cannot write " + target.string() + ": directory " + missing.string() + " does not exist");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// What runs that were killed outright left beside a file goes, and only that: a name of the
// temporary-file pattern for this target whose writer no longer runs.
TEST(FileReplacementTest, RemoveLeftoversRemovesOnlyDeadWritersTemporaryFiles) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteBytes(target, "kept");
  // Process id 999999999 is above every system's limit: no process has it.
  const std::vector<std::string> leftovers{".out.txt.999999999.0.tmp", ".out.txt.999999999.12.tmp"};
  // Each name misses the pattern of dot, target name, process id, counter and .tmp in some way: no
  // id, an empty counter, a letter for the counter, something before or after, or another target.
  const std::vector<std::string> kept{".out.txt.tmp",
                                      ".out.txt.999999999..tmp",
                                      ".out.txt.999999999.x.tmp",
                                      "x.out.txt.999999999.0.tmp",
                                      ".other.txt.999999999.0.tmp",
                                      ".out.txt.999999999.0.tmp~",
                                      "out.txt",
                                      "notes.tmp"};
  for (const std::string& name : leftovers) WriteBytes(dir / name, "left");
  for (const std::string& name : kept) WriteBytes(dir / name, "kept");
  // A writer of this process that is still at work keeps its file.
  platform::FileReplacement running(target);
  running.Write("new");
  // The test does not know the name of the running writer's temporary file, so it takes a snapshot
  // instead of spelling out a list: 2 leftovers, 8 kept names and that file make 11, of which 9
  // must remain.
  const std::vector<std::string> before = FileNames(dir.path());

  platform::FileReplacement::RemoveLeftovers(target);

  std::vector<std::string> expected = before;
  std::erase_if(expected, [&](const std::string& name) {
    return std::find(leftovers.begin(), leftovers.end(), name) != leftovers.end();
  });
  EXPECT_EQ(FileNames(dir.path()), expected);
  EXPECT_EQ(ReadBytes(target), "kept");
  // A missing directory is no error.
  platform::FileReplacement::RemoveLeftovers(dir / "missing" / "out.txt");
}

TEST(RunLockTest, SecondHolderIsRefusedUntilTheFirstGoes) {
  const TempDir dir;
  // The optional lets the test release the lock midway with reset, and in_place builds the lock
  // inside it without a copy or a move.
  std::optional<platform::RunLock> first(std::in_place, dir.path(), "refresh-icons");
  // From another thread, as a mutex that a thread holds lets that thread in again.
  std::string message;
  std::thread([&] {
    message = ErrorOf([&] { platform::RunLock second(dir.path(), "refresh-icons"); });
  }).join();
  // The thread has been joined, so its write to message is complete before this reads it.
  EXPECT_EQ(message,
            "another run of refresh-icons holds the lock on " + platform::PathText(dir.path()));
  first.reset();
  // Success is the absence of an exception; one that left the thread's function would end the
  // program through std::terminate.
  std::thread([&] { platform::RunLock again(dir.path(), "refresh-icons"); }).join();
  // The lock adds no file.
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{});
}

TEST(FileReplacementTest, DirectoryAsTargetIsRefused) {
  const TempDir dir;
  EXPECT_EQ(ErrorOf([&] { platform::FileReplacement out(dir.path()); }),
            "cannot write " + dir.path().string() + ": " +
                std::string(test_support::kIsADirectoryReason));
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{});
}

}  // namespace
