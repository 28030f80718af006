// What POSIX systems alone do with files: permission bits and the umask, owners, extended
// attributes and ACLs, symbolic links, FIFOs and devices, write failures past the file size
// limit, stop signals, and the C library's error texts.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_replacement.h"
#include "platform/files/legacy_text_writer.h"
#include "platform/input_file.h"
#include "platform/stop_handling.h"
#include "tests/support/case_name.h"
#include "tests/support/failures.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::PrintTo;

using test_support::ErrorOf;
using test_support::FileNames;
using test_support::FileSizeLimit;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;

// stat follows symbolic links, so a link reports the mode of the file it leads to. The mask drops
// the file type and the set-id bits, and a failed stat throws, so that no test compares the bits
// of an empty structure.
mode_t PermissionBits(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("stat " + path.string());
  return st.st_mode & 0777;
}

// The content and the names in the directory are checked on every system
// (platform_file_test.cpp); here, the mode of the file.
TEST(PosixFileReplacementTest, KeepsPermissions) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteBytes(target, "old");
  ::chmod(target.c_str(), 0640);
  platform::FileReplacement out(target);
  out.Write("new");
  out.Commit();
  EXPECT_EQ(ReadBytes(target), "new");
  // A new file under a umask of 022 would get 0644, so 0640 can only have been carried over from
  // the old file.
  EXPECT_EQ(PermissionBits(target), 0640u);
}

TEST(PosixFileReplacementTest, CreatesMissingFileUnderTheUmask) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  // The umask belongs to the whole process: the caller's value is kept and put back before the
  // checks, and the known 022 makes the expected mode the same for everyone who runs the test.
  const mode_t saved = ::umask(022);
  {
    platform::FileReplacement out(target);
    out.Write("x");
    out.Commit();
  }
  ::umask(saved);
  EXPECT_EQ(ReadBytes(target), "x");
  // 0666 without the bits of 022 is 0644. A temporary file that was created private and renamed as
  // it was would show here as 0600.
  EXPECT_EQ(PermissionBits(target), 0644u);
}

// No write permission bits at all stop the replacement, whoever runs it (root included).
class ReadOnlyTargetTest : public testing::TestWithParam<mode_t> {};

TEST_P(ReadOnlyTargetTest, IsRefusedAndLeftUntouched) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteBytes(target, "old");
  ::chmod(target.c_str(), GetParam());
  // The constructor alone has to refuse; no Write or Commit is needed to meet the error.
  EXPECT_EQ(ErrorOf([&] { platform::FileReplacement out(target); }),
            "cannot write " + target.string() + ": the file is read-only");
  ::chmod(target.c_str(), 0644);
  // Mode 0000 lets nobody but root read the file, so the mode is opened up to 0644 before the
  // content is checked.
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"out.txt"});
}

INSTANTIATE_TEST_SUITE_P(Modes, ReadOnlyTargetTest, testing::Values(0444, 0555, 0400, 0000),
                         [](const testing::TestParamInfo<mode_t>& info) {
                           // gtest takes only letters, digits and underscores in a case name, so
                           // the mode is spelled digit by digit in octal: 0400 is 256, which gives
                           // 256 >> 6 = 4, (256 >> 3) & 7 = 0 and 256 & 7 = 0, hence Mode0400.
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
    const FileSizeLimit limit(4096);
    // 8192 bytes are twice the limit. The system cuts a write short at the limit and fails the
    // next one with EFBIG, whose text is the "File too large" expected below.
    message = ErrorOf([&] { out.Write(std::string(8192, 'x')); });
    // The writer is still alive here, so the failed Write itself has removed the temporary file
    // and has not left that to the destructor.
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
    // The limit is 1 MiB and the text has 3 Mi characters, so even at one byte a character the
    // output is three times too long.
    const FileSizeLimit limit(std::size_t{1} << 20);
    // More than the limit, in more than one piece.
    message = ErrorOf(
        [&] { platform::WriteLegacyText(out, std::u16string(std::size_t{3} << 20, u'x')); });
  }
  EXPECT_EQ(message, "cannot write " + target.string() + ": File too large");
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"out.txt"});
}

// ---------------------------------------------------------------------------------------------
// What the replacement keeps of the file it replaces

struct stat StatOf(const std::filesystem::path& path) {
  struct stat st {};
  // lstat does not follow a link, unlike the stat in PermissionBits: if a link stood where a file
  // is expected, its own data would come back.
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path.string());
  return st;
}

// An exception from any of the three steps passes through and fails the calling test. The writer
// is destroyed on return, so callers look at the directory after its cleanup.
void Replace(const std::filesystem::path& target, std::string_view bytes) {
  platform::FileReplacement out(target);
  out.Write(bytes);
  out.Commit();
}

TEST(PosixFileReplacementTest, SymbolicLinkStaysAndItsTargetIsReplaced) {
  const TempDir dir;
  const std::filesystem::path real_dir = dir / "real";
  std::filesystem::create_directory(real_dir);
  const std::filesystem::path real = real_dir / "page.txt";
  WriteBytes(real, "old");
  ::chmod(real.c_str(), 0640);
  // A relative link to a link to the file, in another directory.
  const std::filesystem::path first = dir / "first.txt";
  const std::filesystem::path link = dir / "out.txt";
  std::filesystem::create_symlink("real/page.txt", first);
  // The chain is out.txt to first.txt to real/page.txt. Each link text is relative to the
  // directory that holds the link, not to the working directory of the test.
  std::filesystem::create_symlink("first.txt", link);

  Replace(link, "new");

  EXPECT_TRUE(std::filesystem::is_symlink(link));
  // read_symlink gives the stored text without resolving it, so a link rewritten to point straight
  // at page.txt would fail here.
  EXPECT_EQ(std::filesystem::read_symlink(link), "first.txt");
  EXPECT_EQ(ReadBytes(real), "new");
  EXPECT_EQ(PermissionBits(real), 0640u);
  EXPECT_EQ(FileNames(dir.path()), (std::vector<std::string>{"first.txt", "out.txt", "real"}));
  // Both directories are listed, since a temporary file could be left beside the link or beside
  // the real file.
  EXPECT_EQ(FileNames(real_dir), std::vector<std::string>{"page.txt"});
}

TEST(PosixFileReplacementTest, LinkToAMissingFileCreatesThatFile) {
  const TempDir dir;
  const std::filesystem::path link = dir / "out.txt";
  // made.txt does not exist yet. create_symlink stores its text without looking for the file, so
  // the link dangles until the replacement creates what it names.
  std::filesystem::create_symlink("made.txt", link);
  Replace(link, "new");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadBytes(dir / "made.txt"), "new");
}

// The read-only check looks at the file that would be replaced, not at the link.
TEST(PosixFileReplacementTest, ReadOnlyFileBehindALinkIsRefused) {
  const TempDir dir;
  const std::filesystem::path real = dir / "real.txt";
  const std::filesystem::path link = dir / "out.txt";
  WriteBytes(real, "old");
  ::chmod(real.c_str(), 0444);
  std::filesystem::create_symlink("real.txt", link);
  // On Linux a link's own mode is 0777, so a check of the link would let this pass. The message
  // still names the path as the caller gave it, not the resolved one.
  EXPECT_EQ(ErrorOf([&] { platform::FileReplacement out(link); }),
            "cannot write " + link.string() + ": the file is read-only");
  EXPECT_EQ(ReadBytes(real), "old");
}

TEST(PosixFileReplacementTest, FileWithSeveralHardLinksIsReplacedAndTheLinkBroken) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  const std::filesystem::path other = dir / "other.txt";
  WriteBytes(target, "old");
  std::filesystem::create_hard_link(target, other);
  // The rename points the name out.txt at a new file, while other.txt goes on naming the old one.
  // Writing in place would have changed the content under both names and left a link count of 2.
  Replace(target, "new");
  EXPECT_EQ(ReadBytes(target), "new");
  EXPECT_EQ(ReadBytes(other), "old");
  EXPECT_EQ(StatOf(target).st_nlink, 1u);
}

TEST(PosixFileReplacementTest, ExtendedAttributesAreKept) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteBytes(target, "old");
  // The hex escape ends at the v, which is no hex digit. The value has 1 + 5 + 1 + 10 = 17 bytes;
  // the NUL in the middle catches a copy that treats it as a C string and stops after 6.
  const std::string value = std::string("\x01value") + '\0' + "with a NUL";
  if (::setxattr(target.c_str(), "user.x", value.data(), value.size(), 0) != 0) {
    GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
  }
  Replace(target, "new");
  std::array<char, 64> got{};
  // getxattr fails with ERANGE if the buffer is too small; 64 bytes leave ample room for the 17.
  // The returned length, not a terminator, says where the value ends.
  const ssize_t n = ::getxattr(target.c_str(), "user.x", got.data(), got.size());
  ASSERT_GE(n, 0) << std::strerror(errno);
  EXPECT_EQ(std::string(got.data(), static_cast<std::size_t>(n)), value);
}

// The Linux form of a POSIX ACL as system.posix_acl_access holds it: a version, then entries of
// tag, permissions and id, in the order of their tags.
std::string AclXattr(std::uint32_t named_user) {
  struct Entry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
  };
  constexpr std::uint32_t kNoId = 0xffffffff;
  // Only the named user's entry carries an id; the others hold the undefined one. An ACL with a
  // named user must also have a mask entry, or the system rejects it as invalid.
  const std::array<Entry, 5> entries{{{0x01, 6, kNoId},       // owner rw-
                                      {0x02, 4, named_user},  // user:named_user r--
                                      {0x04, 4, kNoId},       // owning group r--
                                      {0x10, 4, kNoId},       // mask r--
                                      {0x20, 0, kNoId}}};     // others ---
  std::string bytes;
  const std::uint32_t version = 2;
  bytes.append(reinterpret_cast<const char*>(&version), sizeof version);
  // The fields are appended one at a time, so the layout does not rest on how the compiler pads
  // Entry: 4 bytes of version and 5 entries of 2 + 2 + 4 bytes make 44.
  for (const Entry& e : entries) {
    bytes.append(reinterpret_cast<const char*>(&e.tag), sizeof e.tag);
    bytes.append(reinterpret_cast<const char*>(&e.perm), sizeof e.perm);
    bytes.append(reinterpret_cast<const char*>(&e.id), sizeof e.id);
  }
  return bytes;
}

std::string AclOf(const std::filesystem::path& path) {
  std::array<char, 256> got{};
  const ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", got.data(), got.size());
  // A missing attribute gives an empty string, which can never equal the 44 bytes of AclXattr, so
  // an ACL that got lost fails the comparison.
  return n < 0 ? std::string() : std::string(got.data(), static_cast<std::size_t>(n));
}

TEST(PosixFileReplacementTest, AccessControlListIsKept) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteBytes(target, "old");
  // The system stores the number as it is, so no account with the id 12345 has to exist.
  const std::string acl = AclXattr(12345);
  if (::setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no POSIX ACLs here: " << std::strerror(errno);
  }
  // Read after the ACL is set, because setting it rewrites the mode: the group bits then show the
  // mask, so owner 6, mask 4 and others 0 give 0640.
  const mode_t mode = PermissionBits(target);
  Replace(target, "new");
  EXPECT_EQ(AclOf(target), acl);
  EXPECT_EQ(PermissionBits(target), mode);
}

TEST(PosixFileReplacementTest, OwnerAndGroupAreKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteBytes(target, "old");
  // Two different ids, so that an owner and a group passed in the wrong order would show.
  ASSERT_EQ(::chown(target.c_str(), 4321, 8765), 0) << std::strerror(errno);
  ::chmod(target.c_str(), 02664);  // set-group-id, which a change of owner would clear
  Replace(target, "new");
  const struct stat st = StatOf(target);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
  // The wider mask keeps the set-group-id bit 02000 in view, which the 0777 of PermissionBits
  // would drop.
  EXPECT_EQ(st.st_mode & 07777, 02664u);
}

// ---------------------------------------------------------------------------------------------
// A template that is not a regular file: refused at once, without waiting for a writer

struct SpecialFileCase {
  const char* name;
  const char* device;  // the link target; nullptr for a FIFO made in the test
};

class SpecialTemplateTest : public testing::TestWithParam<SpecialFileCase> {};

TEST_P(SpecialTemplateTest, IsRefusedAsNotARegularFile) {
  const TempDir dir;
  const std::filesystem::path file = dir / "template.txt";
  if (GetParam().device == nullptr) {
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << std::strerror(errno);
  } else {
    // A link to a device needs no privileges, while making a device node does. Without the check,
    // /dev/null would read as an empty template and /dev/zero would never end.
    std::filesystem::create_symlink(GetParam().device, file);
  }
  // Nobody opens the FIFO for writing, so a plain blocking open would hang the test here instead
  // of failing it.
  EXPECT_EQ(ErrorOf([&] { platform::InputFile reader(file, "template file"); }),
            "cannot open template file " + file.string() + ": not a regular file");
}

INSTANTIATE_TEST_SUITE_P(Files, SpecialTemplateTest,
                         testing::Values(SpecialFileCase{"Fifo", nullptr},
                                         SpecialFileCase{"LinkToDevZero", "/dev/zero"},
                                         SpecialFileCase{"LinkToDevNull", "/dev/null"}),
                         test_support::CaseName());

// ---------------------------------------------------------------------------------------------
// Stop signals

class StopSignalTest : public testing::TestWithParam<int> {};

TEST_P(StopSignalTest, RemovesTheTemporaryFilesAndEndsByTheSignalAfterOneLine) {
  // In this style the child starts the test program anew and runs this test from its top, so the
  // lines before EXPECT_EXIT run in both processes.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteBytes(target, "old");
  const std::string name = GetParam() == SIGTERM  ? "SIGTERM"
                           : GetParam() == SIGINT ? "SIGINT"
                                                  : "SIGHUP";
  // KilledBySignal accepts only a death by the signal itself, not an exit with a status such as
  // 143. Two writers are open when it arrives, so there is more than one temporary file to deal
  // with, and the anchored pattern allows nothing else on standard error.
  EXPECT_EXIT(
      {
        platform::RemoveTemporaryFilesOnStop("refresh-icons");
        platform::FileReplacement out(target);
        out.Write("new");
        platform::FileReplacement page(dir / "page.txt");
        page.Write("new");
        ::raise(GetParam());
      },
      testing::KilledBySignal(GetParam()), "^refresh-icons: stopped by " + name + "\n$");
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST_P(StopSignalTest, AnIgnoredOneStaysIgnored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A parent such as nohup starts programs with a signal ignored, and setting up the handling must
  // not undo that. The exit with 7 is reached only if raise returns, and the empty pattern demands
  // that nothing was printed.
  EXPECT_EXIT(
      {
        ::signal(GetParam(), SIG_IGN);
        platform::RemoveTemporaryFilesOnStop("refresh-icons");
        ::raise(GetParam());
        std::_Exit(7);
      },
      testing::ExitedWithCode(7), "^$");
}

// A write past the file size limit fails with EFBIG; SIGXFSZ, which would end the process,
// is ignored.
TEST(FileSizeLimitTest, AWritePastItFailsInsteadOfEndingTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  // The limit is lowered in the child alone, so the test run itself keeps its own. SIGXFSZ is
  // first set back to its default, as an ignored signal is inherited and would hide a platform
  // call that does nothing.
  EXPECT_EXIT(
      {
        ::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        platform::FailWritesBeyondTheFileSizeLimit();
        try {
          platform::FileReplacement out(target);
          out.Write(std::string(8192, 'x'));
          out.Commit();
        } catch (const std::runtime_error& e) {
          // EXPECT_EXIT matches its pattern against the child's standard error, so the message has
          // to be printed. Status 3 stands for the expected exception and 0 for a write that
          // wrongly succeeded.
          std::fprintf(stderr, "%s\n", e.what());
          std::_Exit(3);
        }
        std::_Exit(0);
      },
      testing::ExitedWithCode(3), "cannot write .*out.txt.*: File too large");
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{});
}

// Both StopSignalTest bodies run for each of the three signals, six cases in all. The last branch
// takes whatever is neither SIGTERM nor SIGINT, so a fourth signal needs a branch of its own here,
// where names must be unique, and in the name the first test expects.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM  ? "Term"
                                              : info.param == SIGINT ? "Int"
                                                                     : "Hup");
                         });

}  // namespace
