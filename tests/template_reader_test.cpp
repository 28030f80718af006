// TemplateReader: how the template's bytes become lines, at every chunk size that can cut
// them; the file as it was opened; a file that is no legacy text.

#include "page_refresh/template_reader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/cp932.h"
#include "platform/file_replacement.h"
#include "tests/support/case_name.h"
#include "tests/support/cp932_tokens.h"
#include "tests/support/failures.h"
#include "tests/support/file_expectations.h"
#include "tests/support/hex.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::PrintTo;

using basPelorin::TemplateReader;
using test_support::ErrorOf;
using test_support::Hex;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;

std::vector<std::u16string> ReadAllLines(const std::filesystem::path& path,
                                         std::size_t chunk_bytes) {
  TemplateReader reader(path, chunk_bytes);
  std::vector<std::u16string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
  reader.Close();
  return lines;
}

// ---------------------------------------------------------------------------------------------
// TemplateReader: how bytes split into lines, at every chunk size that can cut them.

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
    for (const std::size_t chunk :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, TemplateReader::kDefaultChunkBytes}) {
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
  TemplateReader reader(file, GetParam().chunk_bytes);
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

TEST(TemplateReaderTest, CrAtChunkEndAndLfAtNextChunkStartAreOneLineEnd) {
  const TempDir dir;
  const std::filesystem::path file = dir / "template.txt";
  // The CR is the last byte of the first 4-byte chunk.
  WriteBytes(file, "abc\r\ndef\r\n");
  EXPECT_EQ(ReadAllLines(file, 4), (std::vector<std::u16string>{u"abc", u"def"}));
  // The same across the default chunk size.
  const std::string long_line(TemplateReader::kDefaultChunkBytes - 1, 'x');
  WriteBytes(file, long_line + "\r\ny\r\n");
  const std::vector<std::u16string> lines = ReadAllLines(file, TemplateReader::kDefaultChunkBytes);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::u16string(long_line.begin(), long_line.end()));
  EXPECT_EQ(lines[1], u"y");
}

TEST(TemplateReaderTest, ReportsSizeAndEndsCleanly) {
  const TempDir dir;
  const std::filesystem::path file = dir / "template.txt";
  WriteBytes(file, "one\r\ntwo");
  TemplateReader reader(file);
  EXPECT_EQ(reader.SizeHint(), 8u);
  EXPECT_EQ(reader.ReadLine(), u"one");
  EXPECT_EQ(reader.ReadLine(), u"two");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), u"");
  reader.Close();
  EXPECT_TRUE(reader.AtEnd());
}

TEST(TemplateReaderTest, OpenFailureNamesPathAndReason) {
  const TempDir dir;
  const std::filesystem::path missing = dir / "template.txt";
  EXPECT_EQ(ErrorOf([&] { TemplateReader reader(missing); }),
            "cannot open template file " + missing.string() + ": " +
                std::string(test_support::kMissingFileReason));
  EXPECT_EQ(ErrorOf([&] { TemplateReader reader(dir.path()); }),
            "cannot open template file " + dir.path().string() + ": " +
                std::string(test_support::kIsADirectoryReason));
}

// A CP932 file whose lines end in CR LF comes back byte for byte through the reader, the
// legacy encoder and a file replacement: Japanese text, vendor characters and invalid bytes.
TEST(TemplateReaderTest, RoundTripsLegacyBytesExactly) {
  const std::string original =
      "ASCII line with \\ and ~\r\n"
      "\x82\xa0\x8a\xbf\x8e\x9a \x83\x5c\x83\x7b \x81\x5f\r\n"  // hiragana, kanji, 5C trail bytes
      "\xb1\xb2\xb3 \x87\x40\x87\x54 \xfa\x40 \x81\xca\r\n"     // half-width, NEC and IBM rows
      "invalid \x80\xa0\xfd\xfe\xff and \x82\r\n"               // not CP932; a cut lead byte
      "lone\nLF inside\r\n"
      "\r\n";
  for (const std::size_t chunk : {std::size_t{7}, TemplateReader::kDefaultChunkBytes}) {
    const TempDir dir;
    WriteBytes(dir / "template.txt", original);
    std::u16string text;
    for (const std::u16string& line : ReadAllLines(dir / "template.txt", chunk)) {
      text += line;
      text += u"\r\n";
    }
    platform::FileReplacement out(dir / "out.txt");
    out.Write(codepage::ToLegacyBytes(text));
    out.Commit();
    EXPECT_EQ(ReadBytes(dir / "out.txt"), original) << "chunk " << chunk;
  }
}

// ---------------------------------------------------------------------------------------------
// TemplateReader::AppendLine, at every chunk size that can cut the lines

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::u16string> lines;
};

class AppendLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(AppendLineTest, GivesTheLinesWhereverTheChunksEnd) {
  const LineCase& c = GetParam();
  const TempDir dir;
  const std::filesystem::path file = dir / "template.txt";
  WriteBytes(file, c.bytes);
  std::vector<std::string> expected;
  for (const std::u16string& line : c.lines) expected.push_back(Hex(line));
  for (std::size_t chunk = 1; chunk <= c.bytes.size() + 1; ++chunk) {
    TemplateReader reader(file, chunk);
    std::vector<std::string> lines;
    // Each line appended to what the text held before it, which stays as it was.
    std::u16string text;
    while (!reader.AtEnd()) {
      const std::u16string before = text;
      ASSERT_TRUE(reader.AppendLine(text)) << "chunks of " << chunk << " bytes";
      ASSERT_EQ(text.substr(0, before.size()), before) << "chunks of " << chunk << " bytes";
      lines.push_back(Hex(std::u16string_view(text).substr(before.size())));
      text += u'|';
    }
    EXPECT_EQ(lines, expected) << "chunks of " << chunk << " bytes";
    const std::u16string at_end = text;
    EXPECT_FALSE(reader.AppendLine(text)) << "chunks of " << chunk << " bytes";
    EXPECT_EQ(text, at_end) << "chunks of " << chunk << " bytes";
    EXPECT_TRUE(reader.ReadLine().empty()) << "chunks of " << chunk << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AppendLineTest,
    testing::Values(
        LineCase{"Empty", "", {}},
        LineCase{"CrLfLoneCrAndEmptyLines", "a\r\n\r\nbc\rd\r\r\n", {u"a", u"", u"bc", u"d", u""}},
        LineCase{"LoneLfIsText", "a\nb\r\nc\n", {u"a\nb", u"c\n"}},
        LineCase{"LastLineWithoutLineEnd", "abc\r\ndefghijk", {u"abc", u"defghijk"}},
        LineCase{"LongLinesAndJapanese",
                 "0123456789abcdef\x82\xA0\x93\xFA\r\n\x82\xA0\x82\xA2\x82\xA4xyz\r\nq",
                 {u"0123456789abcdef\u3042\u65E5", u"\u3042\u3044\u3046xyz", u"q"}},
        LineCase{"InvalidBytesEscaped",
                 "\x85\x40\r\n\x82\r\n\x81\x7F",
                 {u"\xDC85@", u"\xDC82", u"\xDC81\x7F"}}),
    test_support::CaseName());

// The lines of text as the reader cuts them: at CR LF or a lone CR, a lone LF being text, and no
// empty line after a line end at the very end.
std::vector<std::string> LinesOf(std::u16string_view text) {
  std::vector<std::string> lines;
  std::u16string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r') {
      line += text[i];
      continue;
    }
    lines.push_back(Hex(line));
    line.clear();
    if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
  }
  if (!line.empty()) lines.push_back(Hex(line));
  return lines;
}

// Files of ASCII runs (CR and LF among them, at every place in the blocks that line ends are
// looked for in) and characters, read in chunks of random sizes.
TEST(AppendLineTest, LineEndsAnywhereAmongCharacters) {
  const TempDir dir;
  const std::filesystem::path file = dir / "template.txt";
  test_support::Prng prng(13);
  for (int round = 0; round < 200; ++round) {
    std::u16string text;
    std::string bytes;
    for (int k = 0; k < 8; ++k) bytes += test_support::Cp932Stream(prng, &text, nullptr);
    WriteBytes(file, bytes);
    const std::size_t chunk = 1 + prng.Below(static_cast<std::uint32_t>(bytes.size() + 1));
    TemplateReader reader(file, chunk);
    std::vector<std::string> lines;
    for (std::u16string line; reader.AppendLine(line); line.clear()) lines.push_back(Hex(line));
    ASSERT_EQ(lines, LinesOf(text)) << Hex(bytes) << " in chunks of " << chunk;
  }
}

// ---------------------------------------------------------------------------------------------
// TemplateReader: the file as it was opened, and a file that is no legacy text

// Reads every line of reader into a list; the message of the failure that ends it, or "".
std::string ReadToTheEnd(TemplateReader& reader) {
  try {
    std::u16string text;
    while (reader.AppendLine(text)) {
    }
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

struct ChangeCase {
  const char* name;
  void (*change)(const std::filesystem::path& file);  // done after the first line is read
};

class ChangedFileTest : public testing::TestWithParam<ChangeCase> {};

// Nine bytes when opened; then the file changes under the reader, at every chunk size.
TEST_P(ChangedFileTest, IsAFailureOnceItIsReadWhateverTheChunks) {
  const TempDir dir;
  const std::filesystem::path file = dir / "template.txt";
  constexpr std::string_view kBytes = "a\r\nb\r\nc\r\n";
  for (std::size_t chunk = 1; chunk <= kBytes.size() + 1; ++chunk) {
    WriteBytes(file, kBytes);
    TemplateReader reader(file, chunk);
    ASSERT_EQ(reader.ReadLine(), u"a") << "chunks of " << chunk << " bytes";
    GetParam().change(file);
    EXPECT_EQ(ReadToTheEnd(reader), "cannot read template file " + file.string() +
                                        ": the file changed while it was read (it had 9 bytes "
                                        "when it was opened)")
        << "chunks of " << chunk << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedFileTest,
    testing::Values(ChangeCase{"Grown",
                               [](const std::filesystem::path& file) {
                                 std::ofstream(file, std::ios::binary | std::ios::app)
                                     << "more\r\n";
                               }},
                    ChangeCase{"Shrunk",
                               [](const std::filesystem::path& file) {
                                 std::filesystem::resize_file(file, 4);
                               }},
                    ChangeCase{"Emptied",
                               [](const std::filesystem::path& file) {
                                 std::filesystem::resize_file(file, 0);
                               }}),
    test_support::CaseName());

// Bytes past the size at the open are not read: the lines end where the file did.
TEST(ReadAsOpenedTest, BytesAddedAfterTheOpenAreNeverRead) {
  const TempDir dir;
  const std::filesystem::path file = dir / "template.txt";
  WriteBytes(file, "a\r\n");
  TemplateReader reader(file, 1);
  std::ofstream(file, std::ios::binary | std::ios::app) << "b\r\n";
  std::u16string text;
  EXPECT_THROW(
      {
        while (reader.AppendLine(text)) text += u'|';
      },
      std::runtime_error);
  EXPECT_EQ(text, u"a|");
}

struct MarkCase {
  const char* name;
  std::string bytes;
  const char* refused_as;  // the encoding the refusal names; nullptr when the file is read
};

class ByteOrderMarkTest : public testing::TestWithParam<MarkCase> {};

TEST_P(ByteOrderMarkTest, OnlyAFileThatBeginsWithAMarkIsRefused) {
  const MarkCase& c = GetParam();
  const TempDir dir;
  const std::filesystem::path file = dir / "template.txt";
  WriteBytes(file, c.bytes);
  const std::string encoding = c.refused_as == nullptr ? "" : c.refused_as;
  for (std::size_t chunk = 1; chunk <= c.bytes.size() + 1; ++chunk) {
    TemplateReader reader(file, chunk);
    EXPECT_EQ(ReadToTheEnd(reader), c.refused_as != nullptr
                                        ? "cannot read template file " + file.string() +
                                              ": the file is " + encoding + " (it begins with a " +
                                              encoding +
                                              " byte order mark); save it as Shift_JIS (ANSI)"
                                        : "")
        << "chunks of " << chunk << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ByteOrderMarkTest,
    testing::Values(MarkCase{"MarkAndText", "\xEF\xBB\xBF\xE3\x81\x82\r\nabc\r\n", "UTF-8"},
                    MarkCase{"MarkAlone", "\xEF\xBB\xBF", "UTF-8"},
                    MarkCase{"TwoBytesOfTheMark", "\xEF\xBB", nullptr},
                    MarkCase{"MarkAfterTheFirstByte", "a\xEF\xBB\xBF", nullptr},
                    MarkCase{"MarkAtTheStartOfALaterLine", "a\r\n\xEF\xBB\xBF", nullptr},
                    MarkCase{"Utf8WithoutAMarkIsNotGuessed", "\xE3\x81\x82\r\n", nullptr},
                    // Notepad's "Unicode" and "Unicode big endian".
                    MarkCase{"Utf16Mark",
                             std::string("\xFF\xFE"
                                         "a\x00\r\x00\n\x00",
                                         8),
                             "UTF-16"},
                    MarkCase{"Utf16BigEndianMark",
                             std::string("\xFE\xFF\x00"
                                         "a\x00\r\x00\n",
                                         8),
                             "UTF-16"},
                    MarkCase{"Utf16MarkAlone", "\xFF\xFE", "UTF-16"},
                    MarkCase{"Utf16MarkAfterACrLf", "\r\n\xFF\xFE", nullptr},
                    MarkCase{"OneByteOfAUtf16Mark", "\xFF", nullptr},
                    MarkCase{"TheTwoUtf16MarksCrossed", "\xFF\xFF\xFE\xFE", nullptr}),
    test_support::CaseName());

}  // namespace
