// set-page-file: the page file name of a page name, the page file field found and rewritten in an
// executable's bytes, the checks of a page file path, and the real tool on a real copy of
// refresh-icons, whose stamped copy then publishes where it was told.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "codepage/page_file_name.h"
#include "page_refresh/page_file_field.h"
#include "set_page_file/page_file_field_editor.h"
#include "tests/support/case_name.h"
#include "tests/support/executable_images.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
// Text-mode standard streams: CR LF on Windows.
const std::string kNl = test_support::TextLineEnd();
using setPageFile::TargetSystem;
using ::testing::HasSubstr;

std::string Utf8(const std::u8string& text) { return std::string(text.begin(), text.end()); }

// --- the page file name ---------------------------------------------------------------------

struct NameCase {
  // GoogleTest uses this as the suffix of the test's name, so it must be unique within the suite
  // and hold only letters and digits.
  const char* name;
  std::u8string page_name;
  std::string file_name;
};

class PageFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(PageFileNameTest, IsTheEucJpBytesInUpperCaseHex) {
  EXPECT_EQ(codepage::PageFileName(Utf8(GetParam().page_name)), GetParam().file_name);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PageFileNameTest,
    ::testing::Values(
        NameCase{"Katakana", u8"\u30c4\u30a4\u30c3\u30bf\u30fc", "A5C4A5A4A5C3A5BFA1BC.txt"},
        NameCase{"KanaAndKanji", u8"\u30e1\u30f3\u30d0\u30fc\u4e00\u89a7",
                 "A5E1A5F3A5D0A1BCB0ECCDF7.txt"},
        // Repeated bytes are all written (od without -v would print "*" for them).
        NameCase{"RepeatedCharacters", u8"\u3042\u3042\u3042\u3042\u3042\u3042\u3042\u3042",
                 "A4A2A4A2A4A2A4A2A4A2A4A2A4A2A4A2.txt"},
        NameCase{"AsciiWithSlashAndSpace", u8"Foo/Bar baz", "466F6F2F4261722062617A.txt"},
        NameCase{"HalfWidthKatakana", u8"\uff71", "8EB1.txt"},
        NameCase{"SupplementaryKanji", u8"\u4e02", "8FB0A1.txt"},
        NameCase{"NecRow13", u8"\u2460", "ADA1.txt"},
        NameCase{"IbmExtension", u8"\u7e8a\u9ad9", "8FD4E38FF4FB.txt"},
        NameCase{"UserDefinedArea", u8"\ue000", "F5A1.txt"},
        NameCase{"WaveDashAndFullWidthTilde", u8"\u301c\uff5e", "A1C1A1C1.txt"},
        NameCase{"YenSignAndOverline", u8"\u00a5\u203e", "5C7E.txt"}),
    test_support::CaseName());

struct BadNameCase {
  const char* name;
  // A plain byte string and not char8_t text, because several cases are deliberately malformed
  // UTF-8.
  std::string page_name;
  const char* message;
};

class BadPageNameTest : public ::testing::TestWithParam<BadNameCase> {};

TEST_P(BadPageNameTest, IsRefusedWithItsTrouble) {
  try {
    codepage::PageFileName(GetParam().page_name);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_THAT(e.what(), HasSubstr(GetParam().message));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, BadPageNameTest,
    ::testing::Values(BadNameCase{"Empty", "", "the page name is empty"},
                      BadNameCase{"Latin1Byte", "caf\xe9", "not UTF-8 text (at byte 4)"},
                      BadNameCase{"Overlong", "\xc0\xaf", "not UTF-8 text (at byte 1)"},
                      BadNameCase{"Surrogate", "a\xed\xa0\x80", "not UTF-8 text (at byte 2)"},
                      BadNameCase{"CutSequence", "\xe3\x81", "not UTF-8 text (at byte 1)"},
                      BadNameCase{"BeyondUnicode", "\xf4\x90\x80\x80", "not UTF-8 text"},
                      BadNameCase{"NoEucJpCode", "a\xf0\x9f\x98\x80",
                                  "holds U+1F600, which EUC-JP-MS lacks"},
                      BadNameCase{"Nul", std::string("a\0b", 3), "holds U+0000"}),
    test_support::CaseName());

// --- the field in an executable's bytes -----------------------------------------------------

using test_support::ElfImage;
using test_support::PeImage;
std::string Field(const std::string& path) { return test_support::PageFileField(path); }

const std::string kBefore = std::string(300, 'x');
const std::string kAfter = std::string(200, '\0') + "tail";

TEST(PageFileFieldTest, IsFoundAndRewrittenWithEveryOtherByteAsItWas) {
  const std::string executable = PeImage(kBefore + Field("C:\\wiki\\wiki\\A4A2.txt") + kAfter);
  const setPageFile::FoundField field = setPageFile::FindPageFileField(executable, "a.exe");
  EXPECT_EQ(field.system, TargetSystem::kWindows);
  EXPECT_EQ(field.path, "C:\\wiki\\wiki\\A4A2.txt");
  EXPECT_EQ(field.path_offset, test_support::kPeContentAt + kBefore.size() +
                                   basPelorin::kProgramMark.size() +
                                   basPelorin::kPageFileFieldStart.size());

  const std::string longest(basPelorin::kMaxPageFilePathBytes, 'p');
  for (const std::string& path : {std::string("D:\\x"), longest}) {
    const std::string stamped = setPageFile::WithPageFilePath(executable, field, path);
    EXPECT_EQ(stamped, PeImage(kBefore + Field(path) + kAfter));
    EXPECT_EQ(setPageFile::FindPageFileField(stamped, "a.exe").path, path);
  }
}

TEST(PageFileFieldTest, AnElfFileIsForPosixSystems) {
  const std::string executable = ElfImage(Field("/srv/wiki/A4A2.txt"));
  EXPECT_EQ(setPageFile::FindPageFileField(executable, "a").system, TargetSystem::kPosix);
}

TEST(PageFileFieldTest, APathThatDoesNotFitIsRefused) {
  const std::string executable = PeImage(kBefore + Field("/a") + kAfter);
  const setPageFile::FoundField field = setPageFile::FindPageFileField(executable, "a");
  try {
    setPageFile::WithPageFilePath(executable, field,
                                  std::string(basPelorin::kMaxPageFilePathBytes + 1, 'p'));
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(
        e.what(),
        "the page file path is 4096 bytes long in UTF-8; the executable holds at most 4095");
  }
  EXPECT_THROW(setPageFile::WithPageFilePath(executable, field, std::string("/a\0b", 4)),
               std::invalid_argument);
}

// A program cut after its field, or one with bytes after its end: its size and the one its
// headers describe, as the refusal gives them.
const std::string kProgramBytes = kBefore + Field("/a") + kAfter;
const std::string kElfCut =
    ElfImage(kProgramBytes)
        .substr(0, test_support::kElfContentAt + kBefore.size() + Field("/a").size());
const std::string kPeAppended = PeImage(kProgramBytes) + "appended";
// A PE file whose e_lfanew points at no "PE\0\0".
std::string PeWithoutItsSignature() {
  std::string bytes = PeImage(kProgramBytes);
  bytes[0x41] = 'X';
  return bytes;
}

struct NotOursCase {
  const char* name;
  std::string bytes;
  std::string why;
};

class NotOursTest : public ::testing::TestWithParam<NotOursCase> {};

TEST_P(NotOursTest, IsNamedAsNoExecutableOfOurs) {
  try {
    setPageFile::FindPageFileField(GetParam().bytes, "X");
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(e.what(), "X is no refresh-icons executable: " + GetParam().why);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, NotOursTest,
    ::testing::Values(
        NotOursCase{"Text", "hello " + Field("/a"), "not an executable file (neither PE nor ELF)"},
        NotOursCase{"Empty", "", "not an executable file (neither PE nor ELF)"},
        NotOursCase{"NoField", PeImage(kBefore + kAfter), "it holds no page file field"},
        NotOursCase{"StartMarkAlone",
                    PeImage(kBefore + std::string(basPelorin::kProgramMark) +
                            std::string(basPelorin::kPageFileFieldStart) + kAfter),
                    "it holds no page file field"},
        NotOursCase{"FieldWithoutTheProgramMark",
                    PeImage(kBefore + Field("/a").substr(basPelorin::kProgramMark.size())),
                    "it holds no page file field"},
        NotOursCase{"TwoFields", PeImage(kBefore + Field("/a") + Field("/b")),
                    "it holds more than one page file field"},
        NotOursCase{"EmptyField", PeImage(kBefore + Field("")),
                    "its page file field holds no path"},
        NotOursCase{"BytesAfterThePath", PeImage(kBefore + Field(std::string("/a\0b", 4))),
                    "its page file field holds no path"},
        NotOursCase{"NoEndOfPath",
                    PeImage(kBefore + std::string(basPelorin::kProgramMark) +
                            std::string(basPelorin::kPageFileFieldStart) +
                            std::string(basPelorin::kPageFilePathCapacity, 'p') +
                            std::string(basPelorin::kPageFileFieldEnd)),
                    "its page file field holds no path"},
        NotOursCase{"ProgramCutAfterTheField", kElfCut,
                    "it is " + std::to_string(kElfCut.size()) +
                        " bytes long, but its ELF headers describe " +
                        std::to_string(ElfImage(kProgramBytes).size()) + " bytes"},
        NotOursCase{"BytesAppendedToTheProgram", kPeAppended,
                    "it is " + std::to_string(kPeAppended.size()) +
                        " bytes long, but its PE headers describe " +
                        std::to_string(PeImage(kProgramBytes).size()) + " bytes"},
        NotOursCase{"PeHeadersCutShort", "MZ" + Field("/a"), "its PE headers are cut short"},
        NotOursCase{"NoPeSignature", PeWithoutItsSignature(), "its PE headers are not well formed"},
        NotOursCase{"ElfOfNoClass",
                    "\x7F"
                    "ELF\x07\x01" +
                        Field("/a"),
                    "its ELF headers are not well formed"}),
    test_support::CaseName());

// --- the checks of a page file path ------------------------------------------------------

enum class Verdict { kFine, kWarning, kRefused };
struct PathCase {
  const char* name;
  std::u8string path;
  // The rules follow the system the executable is for, not the one running the test, so Windows
  // and POSIX cases both run on each host.
  TargetSystem system;
  Verdict verdict;
};

class PageFilePathCheckTest : public ::testing::TestWithParam<PathCase> {};

// There are three outcomes: an empty optional for a good path, a returned text for a path that is
// usable but of an unusual form, and an exception for a path that is not absolute.
TEST_P(PageFilePathCheckTest, RefusesRelativePathsAndWarnsOfOtherForms) {
  const std::string path = Utf8(GetParam().path);
  switch (GetParam().verdict) {
    case Verdict::kFine:
      EXPECT_EQ(setPageFile::CheckPageFilePath(path, GetParam().system), std::nullopt);
      break;
    case Verdict::kWarning: {
      const std::optional<std::string> warning =
          setPageFile::CheckPageFilePath(path, GetParam().system);
      // ASSERT and not EXPECT, because the next line dereferences the optional.
      ASSERT_TRUE(warning.has_value());
      EXPECT_THAT(*warning, HasSubstr("is not of the wiki's form .../wiki/NAME.txt"));
      break;
    }
    case Verdict::kRefused:
      try {
        setPageFile::CheckPageFilePath(path, GetParam().system);
        FAIL() << "no exception";
      } catch (const std::invalid_argument& e) {
        // The expected text stops at "absolute", which leaves the rest of the wording free to
        // differ between systems.
        EXPECT_THAT(e.what(), HasSubstr("\"" + path + "\" is not an absolute"));
      }
      break;
  }
}

constexpr TargetSystem kWin = TargetSystem::kWindows;
constexpr TargetSystem kPosix = TargetSystem::kPosix;
INSTANTIATE_TEST_SUITE_P(
    Paths, PageFilePathCheckTest,
    ::testing::Values(
        PathCase{"WindowsBackslashes", u8"D:\\wiki\\wiki\\A5C4A5A4A5C3A5BFA1BC.txt", kWin,
                 Verdict::kFine},
        PathCase{"WindowsJapaneseAndSpace",
                 u8"D:/\u30a6\u30a3\u30ad \u7f6e\u304d\u5834/wiki/A4A2.txt", kWin, Verdict::kFine},
        PathCase{"WindowsUnc", u8"\\\\server\\share\\wiki\\A4A2.txt", kWin, Verdict::kFine},
        PathCase{"WindowsDriveRelative", u8"D:wiki\\wiki\\A4A2.txt", kWin, Verdict::kRefused},
        PathCase{"WindowsRooted", u8"\\wiki\\wiki\\A4A2.txt", kWin, Verdict::kRefused},
        PathCase{"WindowsRelative", u8"wiki\\A4A2.txt", kWin, Verdict::kRefused},
        PathCase{"WindowsNotWiki", u8"D:\\pages\\A4A2.txt", kWin, Verdict::kWarning},
        PathCase{"WindowsLowerCaseHex", u8"D:\\w\\wiki\\a4a2.txt", kWin, Verdict::kWarning},
        PathCase{"WindowsOddDigits", u8"D:\\w\\wiki\\A4A.txt", kWin, Verdict::kWarning},
        PathCase{"WindowsNoName", u8"D:\\w\\wiki\\.txt", kWin, Verdict::kWarning},
        PathCase{"PosixPlain", u8"/srv/wiki/wiki/A5C4A5A4A5C3A5BFA1BC.txt", kPosix, Verdict::kFine},
        PathCase{"PosixDriveLetter", u8"D:/wiki/wiki/A4A2.txt", kPosix, Verdict::kRefused},
        PathCase{"PosixRelative", u8"relwiki/ABCD.txt", kPosix, Verdict::kRefused},
        PathCase{"PosixEmpty", u8"", kPosix, Verdict::kRefused},
        // A backslash is a character of a POSIX file name, not a separator.
        PathCase{"PosixBackslashInName", u8"/srv/wiki\\wiki/A4A2.txt", kPosix, Verdict::kWarning},
        PathCase{"PosixOtherExtension", u8"/srv/wiki/wiki/A4A2.TXT", kPosix, Verdict::kWarning}),
    test_support::CaseName());

// Paths that Windows would change, from the table that the build's check runs too
// (tests/page_file_path_config_test.cmake): refused for a Windows executable with what Windows
// would change, and no trouble for a POSIX one, whose system opens every name as written.
struct WindowsPathRow {
  std::string outcome;  // "fine" or a piece of the refusal
  std::string path;
  std::string name;
};

std::vector<WindowsPathRow> WindowsPathRows() {
  std::ifstream table(WINDOWS_PAGE_PATHS, std::ios::binary);
  if (!table) throw std::runtime_error("cannot read " + std::string(WINDOWS_PAGE_PATHS));
  std::vector<WindowsPathRow> rows;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line.starts_with('#')) continue;
    const std::size_t first = line.find('\t');
    const std::size_t second = line.find('\t', first + 1);
    if (second == std::string::npos) throw std::runtime_error("a row not of three fields: " + line);
    rows.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1),
                    line.substr(second + 1)});
  }
  return rows;
}

TEST(WindowsPathTest, TheRowsTheBuildChecksToo) {
  const std::vector<WindowsPathRow> rows = WindowsPathRows();
  ASSERT_FALSE(rows.empty());
  for (const WindowsPathRow& row : rows) {
    SCOPED_TRACE(row.name + ": " + row.path);
    if (row.outcome == "fine") {
      EXPECT_NO_THROW(setPageFile::CheckPageFilePath(row.path, kWin));
    } else {
      try {
        setPageFile::CheckPageFilePath(row.path, kWin);
        ADD_FAILURE() << "no exception";
      } catch (const std::invalid_argument& e) {
        EXPECT_THAT(e.what(), HasSubstr("\"" + row.path +
                                        "\" is a path that Windows would change: "
                                        "its part \""));
        EXPECT_THAT(e.what(), HasSubstr(row.outcome));
      }
    }
    const std::string posix = "/srv" + row.path.substr(row.path.find_first_of("\\/", 2));
    EXPECT_NO_THROW(setPageFile::CheckPageFilePath(posix, kPosix)) << posix;
  }
}

// The joined path keeps the style of the directory as typed: backslashes stay backslashes, slashes
// stay slashes, and a separator already at the end is not doubled. For a POSIX target the
// backslash in "a\\b" is part of a name and must not be picked as the separator.
TEST(JoinPageFilePathTest, UsesTheSeparatorOfTheDirectoryText) {
  EXPECT_EQ(setPageFile::JoinPageFilePath("D:\\wiki\\wiki", "A4A2.txt", kWin),
            "D:\\wiki\\wiki\\A4A2.txt");
  EXPECT_EQ(setPageFile::JoinPageFilePath("D:/wiki/wiki", "A4A2.txt", kWin),
            "D:/wiki/wiki/A4A2.txt");
  EXPECT_EQ(setPageFile::JoinPageFilePath("D:\\wiki\\wiki\\", "A4A2.txt", kWin),
            "D:\\wiki\\wiki\\A4A2.txt");
  EXPECT_EQ(setPageFile::JoinPageFilePath("/srv/wiki/", "A4A2.txt", kPosix), "/srv/wiki/A4A2.txt");
  EXPECT_EQ(setPageFile::JoinPageFilePath("/srv/a\\b", "A4A2.txt", kPosix), "/srv/a\\b/A4A2.txt");
}

// --- the real tool on a copy of refresh-icons ---------------------------------------------

const fs::path kProgram = REFRESH_ICONS_E2E;
// The path built into kProgram. It lies outside the temporary directory, and SetUp deletes its
// whole parent directory, so the build must give it a directory that holds nothing else.
const fs::path kBuiltInPageFile = REFRESH_ICONS_E2E_PAGE_FILE;
const fs::path kTool = SET_PAGE_FILE;

// The optional lets a test compare the result directly with the expected bytes: an empty one is
// simply unequal and fails the check without an exception.
std::optional<std::string> ReadFile(const fs::path& path) { return test_support::BytesIfAny(path); }
void WriteFile(const fs::path& path, const std::string& bytes) {
  test_support::WriteBytes(path, bytes);
}

// Directory iteration has no specified order, so the names are sorted to make two listings
// comparable.
std::vector<fs::path> Entries(const fs::path& directory) {
  std::vector<fs::path> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    entries.push_back(entry.path().filename());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

class SetPageFileToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_);
    fs::create_directories(cwd_);
    fs::copy_file(kProgram, Program());
    WriteFile(bin_ / "template.txt", "a\r\n\x82\xa0\r\n");
  }

  test_support::ProcessResult Tool(const std::vector<std::string>& arguments) {
    return test_support::RunProcess(kTool, arguments, cwd_);
  }
  test_support::ProcessResult RunProgram(const fs::path& program,
                                         const std::vector<std::string>& arguments = {}) {
    return test_support::RunProcess(program, arguments, cwd_);
  }
  fs::path Program() const { return bin_ / test_support::ExecutableName("refresh-icons"); }
  static std::string Text(const fs::path& path) { return Utf8(path.u8string()); }
  // A path as the programs write it on standard output.
  static std::string Shown(const fs::path& path) { return test_support::AsWritten(Text(path)); }

  // Must stay the first member: the paths below are initialized from temp_.path(), and members are
  // initialized in the order of their declaration.
  const test_support::TempDir temp_;
  const fs::path bin_ = temp_.path() / "bin";
  const fs::path cwd_ = temp_.path() / "elsewhere";
  // A wiki in a directory whose name holds a space and Japanese ("wiki place").
  const fs::path wiki_ = temp_.path() / u8"\u30a6\u30a3\u30ad \u7f6e\u304d\u5834" / "wiki";
};

TEST_F(SetPageFileToolTest, ShowsTheBuiltInPath) {
  const test_support::ProcessResult run = Tool({Text(Program())});
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_output, Shown(kBuiltInPageFile) + kNl);
  EXPECT_EQ(run.standard_error, "");
}

TEST_F(SetPageFileToolTest, AStampedCopyPublishesToItsPathAndDiffersOnlyInTheField) {
  fs::create_directories(wiki_);
  const fs::path page_file = wiki_ / "A4A2A4A2.txt";
  const fs::path copy = bin_ / test_support::ExecutableName("refresh-icons-stamped");
  const std::optional<std::string> original = ReadFile(Program());
  ASSERT_TRUE(original.has_value());

  const test_support::ProcessResult stamp =
      Tool({Text(Program()), Text(page_file), "--output", Text(copy)});
  ASSERT_EQ(stamp.exit_status, 0) << stamp.standard_error;
  EXPECT_EQ(stamp.standard_error, "");
  EXPECT_EQ(stamp.standard_output, Shown(copy) + ": publishes to " + Shown(page_file) + kNl);

  // The original is untouched; the copy differs from it only inside the field's path bytes.
  EXPECT_EQ(ReadFile(Program()), original);
  const std::optional<std::string> stamped = ReadFile(copy);
  ASSERT_TRUE(stamped.has_value());
  ASSERT_EQ(stamped->size(), original->size());
  const std::size_t field = original->find(basPelorin::kPageFileFieldStart);
  ASSERT_NE(field, std::string::npos);
  const std::size_t path_start = field + basPelorin::kPageFileFieldStart.size();
  const std::size_t path_end = path_start + basPelorin::kPageFilePathCapacity;
  EXPECT_EQ(stamped->substr(0, path_start), original->substr(0, path_start));
  EXPECT_EQ(stamped->substr(path_end), original->substr(path_end));
  EXPECT_NE(*stamped, *original);
  EXPECT_EQ(fs::status(copy).permissions(), fs::status(Program()).permissions());

  EXPECT_EQ(Tool({Text(copy)}).standard_output, Shown(page_file) + kNl);
  const test_support::ProcessResult run = RunProgram(copy);
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(ReadFile(page_file), "a\r\n\xa4\xa2\r\n");
  EXPECT_FALSE(fs::exists(kBuiltInPageFile));
}

TEST_F(SetPageFileToolTest, AProgramStampedInPlaceFromAWikiDirectoryAndAPageName) {
  fs::create_directories(wiki_);
  const fs::perms before = fs::status(Program()).permissions();
  const test_support::ProcessResult stamp =
      Tool({Text(Program()), "--wiki-dir", Text(wiki_), "--page",
            Utf8(u8"\u30c4\u30a4\u30c3\u30bf\u30fc")});
  ASSERT_EQ(stamp.exit_status, 0) << stamp.standard_error;
  EXPECT_EQ(stamp.standard_error, "");
  const fs::path page_file = wiki_ / "A5C4A5A4A5C3A5BFA1BC.txt";
  EXPECT_EQ(fs::status(Program()).permissions(), before);
  // Nothing is left beside the program but what was there.
  EXPECT_EQ(Entries(bin_), (std::vector<fs::path>{Program().filename(), "template.txt"}));

  const test_support::ProcessResult version = RunProgram(Program(), {"--version"});
  EXPECT_EQ(version.standard_output,
            "refresh-icons 1.0.0" + kNl + "page file: " + Shown(page_file) + kNl);
  const test_support::ProcessResult run = RunProgram(Program());
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(ReadFile(page_file), "a\r\n\xa4\xa2\r\n");
  EXPECT_FALSE(fs::exists(kBuiltInPageFile));
}

TEST_F(SetPageFileToolTest, PrintsThePageFileNameOfAPageName) {
  const test_support::ProcessResult run =
      Tool({"--page", Utf8(u8"\u30e1\u30f3\u30d0\u30fc\u4e00\u89a7")});
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_output, "A5E1A5F3A5D0A1BCB0ECCDF7.txt" + kNl);
}

// Every failure: one line, status 1, the program as it was and nothing new beside it.
struct ToolFailureCase {
  const char* name;
  // A function and not a ready list, because the parameters are created when the tests are
  // registered, before any fixture has a temporary directory. The lambdas must not capture
  // anything, or they would not convert to this pointer type.
  std::vector<std::string> (*arguments)(const fs::path& program, const fs::path& temp);
  const char* message;
};

// Inherits the fixture for its SetUp and helpers, and WithParamInterface for GetParam, since
// TestWithParam would bring in a second ::testing::Test base.
class SetPageFileFailureTest : public SetPageFileToolTest,
                               public ::testing::WithParamInterface<ToolFailureCase> {};

TEST_P(SetPageFileFailureTest, SaysWhatInOneLineAndLeavesTheProgramUnchanged) {
  // Starts with the "MZ" of a Windows executable but holds no slot. It is written outside bin_, so
  // it does not show up in the listings compared below.
  WriteFile(temp_.path() / "notes.txt", "MZ but no program");
  const std::optional<std::string> original = ReadFile(Program());
  const std::vector<fs::path> entries = Entries(bin_);
  const test_support::ProcessResult run = Tool(GetParam().arguments(Program(), temp_.path()));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.standard_error, ::testing::StartsWith("set-page-file: "));
  EXPECT_THAT(run.standard_error, HasSubstr(GetParam().message));
  // Counting line feeds works for both kinds of line end, as CR LF holds exactly one.
  EXPECT_EQ(std::count(run.standard_error.begin(), run.standard_error.end(), '\n'), 1)
      << run.standard_error;
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(ReadFile(Program()), original);
  EXPECT_EQ(Entries(bin_), entries);
}

// The lambdas below are outside the fixture and cannot reach its protected Text, so they need this
// free function.
std::string Text(const fs::path& path) { return Utf8(path.u8string()); }

INSTANTIATE_TEST_SUITE_P(
    Failures, SetPageFileFailureTest,
    ::testing::Values(
        ToolFailureCase{"PathTooLong",
                        [](const fs::path& program, const fs::path& temp) {
                          return std::vector<std::string>{
                              Text(program), Text(temp / std::string(4096, 'x') / "A4A2.txt")};
                        },
                        "bytes long in UTF-8; the executable holds at most 4095"},
        ToolFailureCase{"RelativePath",
                        [](const fs::path& program, const fs::path&) {
                          return std::vector<std::string>{Text(program), "relwiki/A4A2.txt"};
                        },
                        "\"relwiki/A4A2.txt\" is not an absolute"},
        ToolFailureCase{"NotAProgram",
                        [](const fs::path&, const fs::path& temp) {
                          return std::vector<std::string>{Text(temp / "notes.txt")};
                        },
                        "notes.txt is no refresh-icons executable"},
        ToolFailureCase{"TheToolItself",
                        [](const fs::path&, const fs::path&) {
                          return std::vector<std::string>{Text(fs::absolute(kTool))};
                        },
                        "is no refresh-icons executable: it holds no page file field"},
        ToolFailureCase{"MissingProgram",
                        [](const fs::path&, const fs::path& temp) {
                          return std::vector<std::string>{Text(temp / "missing")};
                        },
                        "cannot open executable"},
        ToolFailureCase{"CopyInAMissingDirectory",
                        [](const fs::path& program, const fs::path& temp) {
                          return std::vector<std::string>{Text(program),
                                                          Text(temp / "wiki" / "A4A2.txt"), "-o",
                                                          Text(temp / "missing" / "copy")};
                        },
                        "does not exist"},
        ToolFailureCase{"NameWithoutEucJp",
                        [](const fs::path& program, const fs::path& temp) {
                          return std::vector<std::string>{Text(program), "--wiki-dir",
                                                          Text(temp / "wiki"), "--page",
                                                          "\xf0\x9f\x98\x80"};
                        },
                        "holds U+1F600, which EUC-JP-MS lacks"}),
    test_support::CaseName());

// A Windows program, on either build's tool: a path that Windows would change is refused in one
// line and the program stays byte for byte as it was; a path as Windows opens it is written.
TEST_F(SetPageFileToolTest, APathThatWindowsWouldChangeLeavesAWindowsProgramAsItWas) {
  const fs::path program = bin_ / "windows.exe";
  const std::string original = PeImage(kBefore + Field("C:\\wiki\\wiki\\A4A2.txt") + kAfter);
  WriteFile(program, original);
  const std::vector<fs::path> entries = Entries(bin_);
  for (const std::string path :
       {"D:\\wiki \\wiki\\A4A2.txt", "D:\\wiki\\con\\A4A2.txt", "D:\\wiki\\wiki\\A4A2.txt."}) {
    const test_support::ProcessResult run = Tool({Text(program), path});
    EXPECT_EQ(run.exit_status, 1) << path;
    EXPECT_THAT(run.standard_error,
                ::testing::StartsWith("set-page-file: \"" + path +
                                      "\" is a path that Windows would change: its part \""));
    EXPECT_EQ(std::count(run.standard_error.begin(), run.standard_error.end(), '\n'), 1)
        << run.standard_error;
    EXPECT_EQ(ReadFile(program), original) << path;
    EXPECT_EQ(Entries(bin_), entries) << path;
  }
  const test_support::ProcessResult stamp = Tool({Text(program), "D:\\wiki\\wiki\\A5A2.txt"});
  EXPECT_EQ(stamp.exit_status, 0) << stamp.standard_error;
  EXPECT_EQ(ReadFile(program), PeImage(kBefore + Field("D:\\wiki\\wiki\\A5A2.txt") + kAfter));
}

// Past the file size limit (POSIX) the write fails: one line, the program as it was and no
// temporary file beside it, rather than the end by SIGXFSZ.
TEST_F(SetPageFileToolTest, AFileSizeLimitFailsTheWriteInOneLineAndLeavesNothing) {
  if (!test_support::CanLimitFileSize()) GTEST_SKIP() << "Windows has no file size limit";
  const std::optional<std::string> original = ReadFile(Program());
  const std::vector<fs::path> entries = Entries(bin_);
  test_support::ChildSettings limited;
  limited.file_size_limit = 4096;
  const test_support::ProcessResult run =
      test_support::RunProcess(kTool, {Text(Program()), Text(wiki_ / "A4A2.txt")}, cwd_, limited);
  EXPECT_FALSE(run.ended_by_signal) << "status " << run.exit_status;
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.standard_error, ::testing::StartsWith("set-page-file: cannot write "));
  EXPECT_EQ(std::count(run.standard_error.begin(), run.standard_error.end(), '\n'), 1)
      << run.standard_error;
  EXPECT_EQ(ReadFile(Program()), original);
  EXPECT_EQ(Entries(bin_), entries);
}

// Output that nobody reads any more (a closed pipe) ends the tool by no signal: what prints is
// all that --help, --version, PROGRAM alone and --page do, so they fail; a failure stays one and
// a stamp stays done.
TEST_F(SetPageFileToolTest, OutputThatNobodyReadsEndsItByNoSignal) {
  // An ASCII path: it is compared as the tool prints it, which on Windows is the ANSI code page.
  const fs::path page_file = temp_.path() / "wiki" / "A4A2.txt";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
  };
  const Case cases[] = {{"Version", {"--version"}, 1},
                        {"Help", {"--help"}, 1},
                        {"ShowThePath", {Text(Program())}, 1},
                        {"PageFileName", {"--page", "a"}, 1},
                        {"Usage", {"--bogus"}, 2},
                        {"Failure", {Text(temp_.path() / "missing")}, 1},
                        {"Stamp", {Text(Program()), Text(page_file)}, 0}};
  test_support::ChildSettings closed;
  closed.closed_output = true;
  for (const Case& c : cases) {
    const test_support::ProcessResult run =
        test_support::RunProcess(kTool, c.arguments, cwd_, closed);
    EXPECT_FALSE(run.ended_by_signal) << c.name << ": status " << run.exit_status;
    EXPECT_EQ(run.exit_status, c.status) << c.name;
  }
  EXPECT_EQ(Tool({Text(Program())}).standard_output, Text(page_file) + kNl);
}

TEST_F(SetPageFileToolTest, WrongArgumentsGetTheUsageAndStatus2) {
  // In order: no arguments, a program with --page but no --wiki-dir, --wiki-dir alone, a path
  // together with --wiki-dir and --page, --output without a new path, an unknown option, and one
  // path too many. The first element spells out its type because the compiler cannot deduce the
  // list's element type from nested braces alone.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{},
        {Text(Program()), "--page", "x"},
        {"--wiki-dir", "/w"},
        {Text(Program()), "/a/wiki/A4A2.txt", "--wiki-dir", "/w", "--page", "x"},
        {Text(Program()), "--output", Text(bin_ / "copy")},
        {Text(Program()), "--bogus"},
        {Text(Program()), "/a", "/b"}}) {
    const test_support::ProcessResult run = Tool(arguments);
    // Status 2 marks a wrong command line, as opposed to status 1 for a well-formed request that
    // fails.
    EXPECT_EQ(run.exit_status, 2) << ::testing::PrintToString(arguments);
    EXPECT_THAT(run.standard_error, HasSubstr("usage: set-page-file PROGRAM" + kNl));
  }
  // In particular the "copy" named after --output was not created.
  EXPECT_EQ(Entries(bin_), (std::vector<fs::path>{Program().filename(), "template.txt"}));
}

// --- a page file path given to the build as written ---------------------------------------

const fs::path kWrittenPathProgram = REFRESH_ICONS_WRITTEN_PATH;
// The test deletes this directory before and after its run, so the build must reserve it for this
// purpose.
const fs::path kWrittenPathBase = REFRESH_ICONS_WRITTEN_PATH_BASE;

// The directory that the build's path names: a space, Japanese ("wiki place") and, where file
// names may hold them, quotes and a backslash.
fs::path WrittenPathPageFile() {
  // Windows forbids quotes in file names and treats a backslash as a separator, so only the space
  // and the Japanese text can be tried there. The text has to match the path given to the build
  // exactly.
  const std::u8string directory = fs::path::preferred_separator == '\\'
                                      ? u8"with space \u7f6e\u304d\u5834"
                                      : u8"with space \"quoted\" back\\slash \u7f6e\u304d\u5834";
  fs::path page_file = kWrittenPathBase / directory / "wiki" / "A5C4A5A4A5C3A5BFA1BC.txt";
  // The base comes from the build and may be written with slashes. On Windows they become
  // backslashes here, since the test compares the path as text; on POSIX systems nothing changes.
  return page_file.make_preferred();
}

TEST_F(SetPageFileToolTest, ThePathGivenToTheBuildReachesTheProgramAsWritten) {
  const fs::path page_file = WrittenPathPageFile();
  fs::remove_all(kWrittenPathBase);
  fs::create_directories(page_file.parent_path());
  const fs::path program = bin_ / test_support::ExecutableName("refresh-icons-written-path");
  fs::copy_file(kWrittenPathProgram, program);

  EXPECT_EQ(Tool({Text(program)}).standard_output, Shown(page_file) + kNl);
  EXPECT_EQ(RunProgram(program, {"--version"}).standard_output,
            "refresh-icons 1.0.0" + kNl + "page file: " + Shown(page_file) + kNl);
  const test_support::ProcessResult run = RunProgram(program);
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(ReadFile(page_file), "a\r\n\xa4\xa2\r\n");
  fs::remove_all(kWrittenPathBase);
}

}  // namespace
