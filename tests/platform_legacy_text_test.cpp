#include "platform/file_replacement.h"
#include "platform/files/legacy_text_file.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/memory.h"
#include "tests/support/cp932_tokens.h"
#include "tests/support/failures.h"
#include "tests/support/hex.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::ErrorOf;
using test_support::FileNames;
using test_support::Hex;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;

// ---------------------------------------------------------------------------------------------
// LegacyLineReader::AppendLine, at every chunk size that can cut the lines

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::u16string> lines;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class AppendLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(AppendLineTest, GivesTheLinesWhereverTheChunksEnd) {
  const LineCase& c = GetParam();
  const TempDir dir;
  const std::filesystem::path file = dir / "template.txt";
  WriteBytes(file, c.bytes);
  std::vector<std::string> expected;
  for (const std::u16string& line : c.lines) expected.push_back(Hex(line));
  for (std::size_t chunk = 1; chunk <= c.bytes.size() + 1; ++chunk) {
    platform::LegacyLineReader reader(file, chunk);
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
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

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
    platform::LegacyLineReader reader(file, chunk);
    std::vector<std::string> lines;
    for (std::u16string line; reader.AppendLine(line); line.clear()) lines.push_back(Hex(line));
    ASSERT_EQ(lines, LinesOf(text)) << Hex(bytes) << " in chunks of " << chunk;
  }
}

// ---------------------------------------------------------------------------------------------
// LegacyLineReader: the file as it was opened, and a file that is no legacy text

// Reads every line of reader into a list; the message of the failure that ends it, or "".
std::string ReadToTheEnd(platform::LegacyLineReader& reader) {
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
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ChangedFileTest : public testing::TestWithParam<ChangeCase> {};

// Nine bytes when opened; then the file changes under the reader, at every chunk size.
TEST_P(ChangedFileTest, IsAFailureOnceItIsReadWhateverTheChunks) {
  const TempDir dir;
  const std::filesystem::path file = dir / "template.txt";
  constexpr std::string_view kBytes = "a\r\nb\r\nc\r\n";
  for (std::size_t chunk = 1; chunk <= kBytes.size() + 1; ++chunk) {
    WriteBytes(file, kBytes);
    platform::LegacyLineReader reader(file, chunk);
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
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// Bytes past the size at the open are not read: the lines end where the file did.
TEST(ReadAsOpenedTest, BytesAddedAfterTheOpenAreNeverRead) {
  const TempDir dir;
  const std::filesystem::path file = dir / "template.txt";
  WriteBytes(file, "a\r\n");
  platform::LegacyLineReader reader(file, 1);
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
void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

class ByteOrderMarkTest : public testing::TestWithParam<MarkCase> {};

TEST_P(ByteOrderMarkTest, OnlyAFileThatBeginsWithAMarkIsRefused) {
  const MarkCase& c = GetParam();
  const TempDir dir;
  const std::filesystem::path file = dir / "template.txt";
  WriteBytes(file, c.bytes);
  const std::string encoding = c.refused_as == nullptr ? "" : c.refused_as;
  for (std::size_t chunk = 1; chunk <= c.bytes.size() + 1; ++chunk) {
    platform::LegacyLineReader reader(file, chunk);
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
    [](const testing::TestParamInfo<MarkCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// FileReplacement::WriteLegacyText

// A text with surrogate pairs astride every power-of-two offset up to 4 Mi code units, so that
// the pieces that the text is converted in cut through pairs unless they take care.
std::u16string PairsAstrideEveryPowerOfTwo() {
  std::u16string text(std::size_t{1} << 22, u'a');
  for (std::size_t at = std::size_t{1} << 8; at < text.size(); at <<= 1) {
    text[at - 3] = u'\u3042';
    text.replace(at - 1, 2, u"\U0001F600");  // high half before the offset, low half at it
    text.replace(at + 2, 2, u"\xD800\xDC80");
  }
  return text;
}

struct WriteCase {
  const char* name;
  std::u16string text;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteLegacyTextTest : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteLegacyTextTest, WritesTheLegacyBytesAfterWhatCameBefore) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  WriteBytes(target, "old content");
  {
    platform::FileReplacement out(target);
    out.Write("head\r\n");
    platform::WriteLegacyText(out, GetParam().text);
    out.Write("tail");
    out.Commit();
  }
  const std::string expected = "head\r\n" + platform::ToLegacyBytes(GetParam().text) + "tail";
  const std::string written = ReadBytes(target);
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"out.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WriteLegacyTextTest,
    testing::Values(WriteCase{"Empty", u""},
                    WriteCase{"JapaneseAndAscii", u"\u3042\u65E5 abc \uFF71\r\n"},
                    WriteCase{"EscapesAndUnmappable", u"\xDC80\u0100\U0001F600\xD800"},
                    WriteCase{"PairsAstrideEveryPowerOfTwo", PairsAstrideEveryPowerOfTwo()}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST(WriteLegacyTextFailureTest, AfterCommitIsRefusedNamingThePath) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  platform::FileReplacement out(target);
  out.Commit();
  for (const std::u16string_view text : {u"", u"\u3042"}) {
    EXPECT_EQ(ErrorOf([&] { platform::WriteLegacyText(out, text); }),
              "cannot write " + target.string() + ": the file is already closed");
  }
}

// ---------------------------------------------------------------------------------------------
// ReserveTextBuffer

TEST(ReserveTextBufferTest, ReservesAtLeastTheRoomAskedForAndKeepsTheText) {
  for (const std::size_t units : {std::size_t{0}, std::size_t{10}, std::size_t{12} << 20}) {
    std::u16string text = u"\u3042bc";
    platform::ReserveTextBuffer(text, units);
    EXPECT_GE(text.capacity(), units);
    EXPECT_EQ(text, u"\u3042bc");
    // The reserved room takes the text it was reserved for.
    const char16_t* const data = text.data();
    text.append(units > 3 ? units - 3 : 0, u'x');
    EXPECT_EQ(text.data(), data);
  }
}

TEST(ReserveTextBufferTest, RefusesMoreThanAStringCanHold) {
  std::u16string text;
  EXPECT_THROW(platform::ReserveTextBuffer(text, std::uintmax_t{text.max_size()} + 1),
               std::length_error);
}

}  // namespace
