#include "platform/file_replacement.h"
#include "platform/files/legacy_text_file.h"
#include "platform/run_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/messages.h"
#include "tests/support/failures.h"
#include "tests/support/file_expectations.h"
#include "tests/support/target_kinds.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::ErrorOf;
using test_support::FileNames;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;

std::vector<std::u16string> ReadAllLines(const std::filesystem::path& path,
                                         std::size_t chunk_bytes) {
  platform::LegacyLineReader reader(path, chunk_bytes);
  std::vector<std::u16string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
  reader.Close();
  return lines;
}

// ---------------------------------------------------------------------------------------------
// LegacyLineReader: how bytes split into lines, at every chunk size that can cut them.

struct SplitCase {
  std::string name;
  std::string bytes;
  std::vector<std::u16string> lines;
};

const std::vector<SplitCase>& SplitCases() {
  static const std::vector<SplitCase> cases = {
      {"EmptyFile", "", {}},
      {"LastLineWithoutLineEnd", "abc", {u"abc"}},
      {"CrLf", "a\r\nb\r\n", {u"a", u"b"}},
      {"LoneCr", "a\rb\r", {u"a", u"b"}},
      {"LoneLfIsText", "a\nb\r\nc\n", {u"a\nb", u"c\n"}},
      {"OnlyLf", "\n", {u"\n"}},
      {"EmptyLines", "\r\n\r\n\r", {u"", u"", u""}},
      {"CrBeforeCrLf", "a\r\r\nb", {u"a", u"", u"b"}},
      {"LfThenCr", "a\n\rb", {u"a\n", u"b"}},
      {"Japanese", "\x82\xa0\x82\xa2\r\n\x83\x65\x8a\xbf\r\n", {u"\u3042\u3044", u"\u30c6\u6f22"}},
      {"TrailByte5CIsNotABackslash", "\x83\x5c\r\n", {u"\u30bd"}},
      {"HalfWidthKatakana", "\xb1\xb2\r\n", {u"\uff71\uff72"}},
      {"InvalidBytesEscaped", "\x85\x40\x81\x7f\r\n\x82", {u"\xdc85@\xdc81\x7f", u"\xdc82"}},
      {"LeadByteBeforeLineEnd", "\x82\r\nx", {u"\xdc82", u"x"}},
      {"LeadByteAtEndOfFile", "x\x82", {u"x\xdc82"}},
  };
  return cases;
}

struct SplitParam {
  SplitCase split;
  std::size_t chunk_bytes;
};

void PrintTo(const SplitParam& param, std::ostream* os) {
  *os << param.split.name << " in chunks of " << param.chunk_bytes;
}

std::vector<SplitParam> SplitParams() {
  std::vector<SplitParam> params;
  for (const SplitCase& split : SplitCases()) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                    platform::LegacyLineReader::kDefaultChunkBytes}) {
      params.push_back({split, chunk});
    }
  }
  return params;
}

class LineSplitTest : public testing::TestWithParam<SplitParam> {};

TEST_P(LineSplitTest, SplitsAtCrLfAndLoneCr) {
  const TempDir dir;
  const std::filesystem::path file = dir / "template.txt";
  WriteBytes(file, GetParam().split.bytes);
  EXPECT_EQ(ReadAllLines(file, GetParam().chunk_bytes), GetParam().split.lines);
}

INSTANTIATE_TEST_SUITE_P(Table, LineSplitTest, testing::ValuesIn(SplitParams()),
                         [](const testing::TestParamInfo<SplitParam>& info) {
                           return info.param.split.name + "_Chunk" +
                                  std::to_string(info.param.chunk_bytes);
                         });

// AppendLine gives the same lines as ReadLine, each appended after what the text held.
TEST_P(LineSplitTest, AppendLineAppendsTheSameLines) {
  const TempDir dir;
  const std::filesystem::path file = dir / "template.txt";
  WriteBytes(file, GetParam().split.bytes);
  platform::LegacyLineReader reader(file, GetParam().chunk_bytes);
  std::u16string text = u"before|";
  std::u16string expected = text;
  std::size_t count = 0;
  for (std::size_t start = text.size(); reader.AppendLine(text); start = text.size()) {
    ASSERT_LT(count, GetParam().split.lines.size());
    EXPECT_EQ(text.substr(start), GetParam().split.lines[count]);
    expected += GetParam().split.lines[count++];
    text += u'|';
    expected += u'|';
  }
  EXPECT_EQ(count, GetParam().split.lines.size());
  EXPECT_EQ(text, expected);
  EXPECT_FALSE(reader.AppendLine(text));
  reader.Close();
  EXPECT_FALSE(reader.AppendLine(text));
}

TEST(LegacyLineReaderTest, CrAtChunkEndAndLfAtNextChunkStartAreOneLineEnd) {
  const TempDir dir;
  const std::filesystem::path file = dir / "template.txt";
  // The CR is the last byte of the first 4-byte chunk.
  WriteBytes(file, "abc\r\ndef\r\n");
  EXPECT_EQ(ReadAllLines(file, 4), (std::vector<std::u16string>{u"abc", u"def"}));
  // The same across the default chunk size.
  const std::string long_line(platform::LegacyLineReader::kDefaultChunkBytes - 1, 'x');
  WriteBytes(file, long_line + "\r\ny\r\n");
  const std::vector<std::u16string> lines =
      ReadAllLines(file, platform::LegacyLineReader::kDefaultChunkBytes);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::u16string(long_line.begin(), long_line.end()));
  EXPECT_EQ(lines[1], u"y");
}

TEST(LegacyLineReaderTest, ReportsSizeAndEndsCleanly) {
  const TempDir dir;
  const std::filesystem::path file = dir / "template.txt";
  WriteBytes(file, "one\r\ntwo");
  platform::LegacyLineReader reader(file);
  EXPECT_EQ(reader.SizeHint(), 8u);
  EXPECT_EQ(reader.ReadLine(), u"one");
  EXPECT_EQ(reader.ReadLine(), u"two");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), u"");
  reader.Close();
  EXPECT_TRUE(reader.AtEnd());
}

TEST(LegacyLineReaderTest, OpenFailureNamesPathAndReason) {
  const TempDir dir;
  const std::filesystem::path missing = dir / "template.txt";
  EXPECT_EQ(ErrorOf([&] { platform::LegacyLineReader reader(missing); }),
            "cannot open template file " + missing.string() + ": " +
                std::string(test_support::kMissingFileReason));
  EXPECT_EQ(ErrorOf([&] { platform::LegacyLineReader reader(dir.path()); }),
            "cannot open template file " + dir.path().string() + ": " +
                std::string(test_support::kIsADirectoryReason));
}

// A CP932 file whose lines end in CR LF comes back byte for byte through the reader, the
// legacy encoder and a file replacement: Japanese text, vendor characters and invalid bytes.
TEST(LegacyLineReaderTest, RoundTripsLegacyBytesExactly) {
  const std::string original =
      "ASCII line with \\ and ~\r\n"
      "\x82\xa0\x8a\xbf\x8e\x9a \x83\x5c\x83\x7b \x81\x5f\r\n"  // hiragana, kanji, 5C trail bytes
      "\xb1\xb2\xb3 \x87\x40\x87\x54 \xfa\x40 \x81\xca\r\n"     // half-width, NEC and IBM rows
      "invalid \x80\xa0\xfd\xfe\xff and \x82\r\n"               // not CP932; a cut lead byte
      "lone\nLF inside\r\n"
      "\r\n";
  for (const std::size_t chunk : {std::size_t{7}, platform::LegacyLineReader::kDefaultChunkBytes}) {
    const TempDir dir;
    WriteBytes(dir / "template.txt", original);
    std::u16string text;
    for (const std::u16string& line : ReadAllLines(dir / "template.txt", chunk)) {
      text += line;
      text += u"\r\n";
    }
    platform::FileReplacement out(dir / "out.txt");
    out.Write(platform::ToLegacyBytes(text));
    out.Commit();
    EXPECT_EQ(ReadBytes(dir / "out.txt"), original) << "chunk " << chunk;
  }
}

// ---------------------------------------------------------------------------------------------
// FileReplacement

TEST(FileReplacementTest, ReplacesContent) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteBytes(target, "old content that is longer than the new one\r\n");
  platform::FileReplacement out(target);
  out.Write("new ");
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
  out.Commit();
  EXPECT_EQ(ErrorOf([&] { out.Write("x"); }),
            "cannot write " + target.string() + ": the file is already closed");
  EXPECT_EQ(ErrorOf([&] { out.Commit(); }),
            "cannot write " + target.string() + ": the file is already closed");
}

TEST(FileReplacementTest, RenameFailureRemovesTemporaryFile) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  platform::FileReplacement out(target);
  out.Write("new");
  // Something else takes the name meanwhile: a directory that a file cannot replace.
  std::filesystem::create_directory(target);
  WriteBytes(target / "keep", "kept");
  const std::string message = ErrorOf([&] { out.Commit(); });
  EXPECT_TRUE(message.starts_with("cannot replace " + target.string() + ": ")) << message;
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"out.txt"});
  EXPECT_EQ(ReadBytes(target / "keep"), "kept");
}

// Paths beyond ASCII reach the system as they are, and messages show them in UTF-8.
TEST(FileReplacementTest, NonAsciiPathsWork) {
  const TempDir dir;
  const std::filesystem::path japanese = dir.path() / std::filesystem::path(u8"\u65E5\u672C");
  std::filesystem::create_directory(japanese);
  const std::filesystem::path target = japanese / std::filesystem::path(u8"\u51FA\u529B.txt");
  {
    platform::FileReplacement out(target);
    out.Write("\x82\xA0\r\n");
    out.Commit();
  }
  platform::LegacyLineReader reader(target);
  EXPECT_EQ(reader.ReadLine(), u"\u3042");
  reader.Close();
  const std::filesystem::path missing = japanese / std::filesystem::path(u8"\u7121.txt");
  const std::string message = ErrorOf([&] { platform::LegacyLineReader missing_reader(missing); });
  EXPECT_TRUE(
      message.starts_with("cannot open template file " + platform::PathText(missing) + ": "))
      << message;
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
  // Of the name, but no regular file: not a temporary file of a replacement.
  std::filesystem::create_directory(dir / ".out.txt.999999999.7.tmp");
  // A writer of this process that is still at work keeps its file.
  platform::FileReplacement running(target);
  running.Write("new");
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
  std::optional<platform::RunLock> first(std::in_place, dir.path(), "refresh-icons");
  // From another thread, as a mutex that a thread holds lets that thread in again.
  std::string message;
  std::thread([&] {
    message = ErrorOf([&] { platform::RunLock second(dir.path(), "refresh-icons"); });
  }).join();
  EXPECT_EQ(message,
            "another run of refresh-icons holds the lock on " + platform::PathText(dir.path()));
  first.reset();
  std::thread([&] { platform::RunLock again(dir.path(), "refresh-icons"); }).join();
  // The lock adds no file.
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// What a replacement replaces: nothing, or what leads to a regular file; every other kind of
// target is refused before anything is written, by the check as by the replacement itself, and
// every node stays as it was.

class TargetKindTest : public testing::TestWithParam<test_support::TargetKind> {};

TEST_P(TargetKindTest, OnlyARegularFileOrNothingIsReplaced) {
  const test_support::TargetKind& kind = GetParam();
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  const std::string unavailable = kind.lay_out(target);
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  const std::map<std::string, std::string> before = test_support::NodesOf(dir.path());

  if (kind.refusal != nullptr) {
    const std::string refusal =
        "cannot write " + target.string() + ": " + test_support::RefusalWords(kind, dir.path());
    EXPECT_EQ(ErrorOf([&] { platform::FileReplacement::Check(target); }), refusal);
    EXPECT_EQ(ErrorOf([&] { platform::FileReplacement out(target); }), refusal);
    EXPECT_EQ(test_support::NodesOf(dir.path()), before);
    return;
  }
  platform::FileReplacement::Check(target);
  EXPECT_EQ(test_support::NodesOf(dir.path()), before);
  {
    platform::FileReplacement out(target);
    out.Write("new");
    out.Commit();
  }
  const std::filesystem::path written = kind.written == nullptr ? target : dir / kind.written;
  EXPECT_EQ(ReadBytes(written), "new");
  // Links stay as they were; only the file that they lead to has changed, or is new.
  std::map<std::string, std::string> after = test_support::NodesOf(dir.path());
  const std::string changed = (*std::filesystem::relative(written, dir.path()).begin()).string();
  EXPECT_EQ(after.erase(changed), 1u);
  std::map<std::string, std::string> unchanged = before;
  unchanged.erase(changed);
  EXPECT_EQ(after, unchanged);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TargetKindTest, testing::ValuesIn(test_support::TargetKinds()),
                         [](const testing::TestParamInfo<test_support::TargetKind>& info) {
                           return std::string(info.param.name);
                         });

TEST(FileReplacementTest, DirectoryAsTargetIsRefused) {
  const TempDir dir;
  EXPECT_EQ(ErrorOf([&] { platform::FileReplacement out(dir.path()); }),
            "cannot write " + dir.path().string() +
                ": it is a directory; only a regular file is replaced");
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{});
}

}  // namespace
