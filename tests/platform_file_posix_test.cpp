// What POSIX systems alone do with files: permission bits and the umask, write failures past
// the file size limit, and the C library's error texts.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/legacy_text_file.h"
#include "platform/page_publisher.h"
#include "tests/support/failures.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::ErrorOf;
using test_support::FileNames;
using test_support::FileSizeLimit;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;

TEST(PosixInputFileTest, OpenFailureNamesPathAndTheSystemsReason) {
  const TempDir dir;
  const std::filesystem::path missing = dir / "template.txt";
  EXPECT_EQ(ErrorOf([&] { platform::LegacyLineReader reader(missing); }),
            "cannot open template file " + missing.string() + ": No such file or directory");
  // POSIX lets a directory be opened for reading and fails only when it is read, so the reader has
  // to find this out itself. It does so in its constructor, with the same wording as for a failed
  // open.
  EXPECT_EQ(ErrorOf([&] { platform::LegacyLineReader reader(dir.path()); }),
            "cannot open template file " + dir.path().string() + ": Is a directory");
}

TEST(PosixFileReplacementTest, DirectoryAsTargetIsRefused) {
  const TempDir dir;
  // Refused by the constructor, so there is no writer that could be written to.
  EXPECT_EQ(ErrorOf([&] { platform::FileReplacement out(dir.path()); }),
            "cannot write " + dir.path().string() + ": Is a directory");
}

mode_t PermissionBits(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("stat " + path.string());
  // Only the nine permission bits are kept; set-id and sticky bits do not take part in the
  // comparisons.
  return st.st_mode & 0777;
}

TEST(PosixFileReplacementTest, ReplacesContentAndKeepsPermissions) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteBytes(target, "old content that is longer than the new one\r\n");
  ::chmod(target.c_str(), 0640);
  platform::FileReplacement out(target);
  out.Write("new ");
  // The length is given because the text starts with a NUL, where a C string would end: 1 + 7 + 2
  // = 10 bytes.
  out.Write(std::string("\0content\r\n", 10));
  // Until Commit, readers of the target see the complete old content, whatever has been written so
  // far.
  EXPECT_EQ(ReadBytes(target), "old content that is longer than the new one\r\n");
  out.Commit();
  // The two writes follow each other without a gap: 4 + 10 = 14 bytes. The old content was longer,
  // so a tail left over from it would show as well.
  EXPECT_EQ(ReadBytes(target), std::string("new \0content\r\n", 14));
  EXPECT_EQ(PermissionBits(target), 0640u);
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(PosixFileReplacementTest, CreatesMissingFileUnderTheUmask) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  // Set for the whole process, so that the mode below does not depend on who runs the test, and
  // restored after the writer is gone.
  const mode_t saved = ::umask(022);
  {
    platform::FileReplacement out(target);
    out.Write("x");
    out.Commit();
  }
  ::umask(saved);
  EXPECT_EQ(ReadBytes(target), "x");
  // 0666 without the umask bits 0022 is 0644.
  EXPECT_EQ(PermissionBits(target), 0644u);
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"out.txt"});
}

// No write permission bits at all stop the replacement, whoever runs it (root included).
class ReadOnlyTargetTest : public testing::TestWithParam<mode_t> {};

TEST_P(ReadOnlyTargetTest, IsRefusedAndLeftUntouched) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteBytes(target, "old");
  ::chmod(target.c_str(), GetParam());
  EXPECT_EQ(ErrorOf([&] { platform::FileReplacement out(target); }),
            "cannot write " + target.string() + ": the file is read-only");
  ::chmod(target.c_str(), 0644);
  // The chmod to 0644 comes first because an ordinary user cannot read a file of mode 0000.
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"out.txt"});
}

INSTANTIATE_TEST_SUITE_P(Modes, ReadOnlyTargetTest, testing::Values(0444, 0555, 0400, 0000),
                         [](const testing::TestParamInfo<mode_t>& info) {
                           // Three bits to an octal digit: 0555 gives 5, 5 and 5, hence
                           // "Mode0555". A plain std::to_string of the mode would show it in
                           // decimal, as 365.
                           return "Mode0" + std::to_string(info.param >> 6) +
                                  std::to_string((info.param >> 3) & 7) +
                                  std::to_string(info.param & 7);
                         });

TEST(PosixFileReplacementTest, WriteFailureKeepsOldContentAndRemovesTemporaryFile) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteBytes(target, "old");
  std::string message;
  {
    platform::FileReplacement out(target);
    // Twice as many bytes are written as the limit allows. The limit is declared after the writer
    // and so ends before it.
    const FileSizeLimit limit(4096);
    message = ErrorOf([&] { out.Write(std::string(8192, 'x')); });
    // Checked while the writer still exists: the failed write removes the temporary file, not the
    // destructor.
    EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"out.txt"});
    // A writer that failed refuses to go on.
    EXPECT_NE(ErrorOf([&] { out.Commit(); }), "");
  }
  EXPECT_EQ(message, "cannot write " + target.string() + ": File too large");
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(PosixFileReplacementTest, FailedLegacyTextWriteKeepsOldContentAndRemovesTemporaryFile) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteBytes(target, "old");
  std::string message;
  {
    platform::FileReplacement out(target);
    // A limit of 1 MiB against 3 MiB of text, as each x is one byte in the legacy encoding.
    const FileSizeLimit limit(std::size_t{1} << 20);
    // More than the limit, in more than one piece.
    message = ErrorOf(
        [&] { platform::WriteLegacyText(out, std::u16string(std::size_t{3} << 20, u'x')); });
  }
  EXPECT_EQ(message, "cannot write " + target.string() + ": File too large");
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"out.txt"});
}

// The same refusal one level up: the publisher must not get round the read-only mode of a page
// file, for instance by renaming a new file over it, which needs write permission only for the
// directory.
TEST(PosixFileReplacementTest, ReadOnlyPageFileIsRefusedAndKept) {
  const TempDir dir;
  const std::filesystem::path source = dir / "out.txt";
  const std::filesystem::path wiki = dir / "wiki";
  const std::filesystem::path page_file = wiki / "A5C4A5A4A5C3A5BFA1BC.txt";
  std::filesystem::create_directory(wiki);
  WriteBytes(source, "new");
  WriteBytes(page_file, "old page");
  ::chmod(page_file.c_str(), 0444);
  const std::string message = ErrorOf([&] {
    platform::CreatePagePublisher()->Publish(source, page_file, platform::kPublishShiftJis,
                                             platform::kPublishEucJp);
  });
  // Only the path is looked for, so the test does not depend on the rest of the wording; the full
  // message is shown if the path is missing.
  EXPECT_NE(message.find(page_file.string()), std::string::npos) << message;
  EXPECT_EQ(ReadBytes(page_file), "old page");
  // The page file is the only name left in the directory, so the refused run has left no temporary
  // file beside it.
  EXPECT_EQ(FileNames(wiki), std::vector<std::string>{page_file.filename().string()});
}

}  // namespace
