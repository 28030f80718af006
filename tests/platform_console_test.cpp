// Lines on standard error, as the system's users read them.

#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/hex.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::Hex;

// "cannot open C:\<katakana a i ko n>\: x" in UTF-8, and the katakana in code page 932.
const std::string kUtf8Text =
    "cannot open C:\\\xE3\x82\xA2\xE3\x82\xA4\xE3\x82\xB3\xE3\x83\xB3\\: x";
const std::string kCp932Text = "cannot open C:\\\x83\x41\x83\x43\x83\x52\x83\x93\\: x";

std::string WrittenToAFile(const std::string& text) {
  const test_support::TempDir dir;
  {
    const test_support::StderrToFile redirected(dir / "error.log");
    platform::WriteReportLine("refresh-icons", text);
  }
  return test_support::ReadBytes(dir / "error.log");
}

// Linux: UTF-8. Windows: the ANSI code page, as a Windows console program writes to a file or a
// pipe (the test prefix runs in code page 932).
TEST(ReportLineTest, InAFileIsUtf8OnLinuxAndTheAnsiCodePageOnWindows) {
  const std::string expected = test_support::kWindows ? "refresh-icons: " + kCp932Text + "\r\n"
                                                      : "refresh-icons: " + kUtf8Text + "\n";
  EXPECT_EQ(Hex(WrittenToAFile(kUtf8Text)), Hex(expected));
}

// A long line is converted in pieces on the stack: no character is cut where they meet.
TEST(ReportLineTest, ALongLineIsWrittenWhole) {
  std::string utf8 = "a";
  std::string cp932 = "a";
  for (int i = 0; i < 1500; ++i) {
    utf8 += "\xE3\x82\xA2";
    cp932 += "\x83\x41";
  }
  const std::string expected =
      test_support::kWindows ? "refresh-icons: " + cp932 + "\r\n" : "refresh-icons: " + utf8 + "\n";
  EXPECT_EQ(Hex(WrittenToAFile(utf8)), Hex(expected));
}

// Text of several lines: each ends as the system's lines end.
TEST(WriteTextTest, EachLineEndsAsTheSystemsLinesEnd) {
  const test_support::TempDir dir;
  {
    const test_support::StderrToFile redirected(dir / "error.log");
    EXPECT_TRUE(platform::WriteText(platform::Stream::kError, kUtf8Text + "\n\nlast\n"));
  }
  const std::string expected =
      test_support::kWindows ? kCp932Text + "\r\n\r\nlast\r\n" : kUtf8Text + "\n\nlast\n";
  EXPECT_EQ(Hex(test_support::ReadBytes(dir / "error.log")), Hex(expected));
}

}  // namespace
