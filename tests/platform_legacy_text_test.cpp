#include "platform/file_replacement.h"
#include "platform/files/legacy_text_writer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/cp932.h"
#include "codepage/memory.h"
#include "tests/support/case_name.h"
#include "tests/support/failures.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::PrintTo;

using test_support::ErrorOf;
using test_support::FileNames;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;

// ---------------------------------------------------------------------------------------------
// WriteLegacyText

// A text with surrogate pairs astride every power-of-two offset up to 4 Mi code units, so that
// the pieces that the text is converted in cut through pairs unless they take care.
std::u16string PairsAstrideEveryPowerOfTwo() {
  std::u16string text(std::size_t{1} << 22, u'a');
  // Offsets 2^8 to 2^21. Each replacement below swaps two units for two, so the length stays 2^22
  // and later offsets do not shift.
  for (std::size_t at = std::size_t{1} << 8; at < text.size(); at <<= 1) {
    text[at - 3] = u'\u3042';
    text.replace(at - 1, 2, u"\U0001F600");  // high half before the offset, low half at it
    // A pair whose low half, U+DC80, has the form of an escaped byte when it stands alone, so a
    // cut between the halves could change its meaning.
    text.replace(at + 2, 2, u"\xD800\xDC80");
  }
  return text;
}

struct WriteCase {
  const char* name;
  std::u16string text;
};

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
  const std::string expected = "head\r\n" + codepage::ToLegacyBytes(GetParam().text) + "tail";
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
    test_support::CaseName());

TEST(WriteLegacyTextFailureTest, AfterCommitIsRefusedNamingThePath) {
  const TempDir dir;
  const std::filesystem::path target = dir / "out.txt";
  platform::FileReplacement out(target);
  out.Commit();
  // The empty text is refused too, although it has no bytes to write.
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
    codepage::ReserveTextBuffer(text, units);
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
  EXPECT_THROW(codepage::ReserveTextBuffer(text, std::uintmax_t{text.max_size()} + 1),
               std::length_error);
}

}  // namespace
