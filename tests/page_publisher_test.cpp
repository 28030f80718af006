/*
 * Publishes a source file as a wiki page in a temporary directory and checks the bytes that
 * arrive, the messages of refused calls and what a failure leaves behind. The fixture creates the
 * page directory but not the page file, so a test can tell whether Publish made one. Tests of good
 * input go through the fixture's helper, which writes the source first; most failing ones call a
 * new publisher directly with the paths or numbers that must be refused.
 */
#include "publish/page_publisher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/failures.h"
#include "tests/support/file_expectations.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::PrintTo;

using test_support::ErrorOf;

using publish::kPublishEucJp;
using publish::kPublishShiftJis;
using test_support::FileNames;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;

class PagePublisherTest : public testing::Test {
 protected:
  PagePublisherTest() { std::filesystem::create_directory(wiki_); }

  // The source lies beside the wiki directory, not in it, so it can still be written after a test
  // has removed that directory. A new publisher for each call carries nothing over from the one
  // before.
  void Publish(std::string_view source_bytes) {
    WriteBytes(source_, source_bytes);
    publish::CreatePagePublisher()->Publish(source_, page_file_, kPublishShiftJis, kPublishEucJp);
  }

  // The order of these members matters: the paths are built from dir_, and page_file_ from wiki_.
  // The constructor's body runs after them, so wiki_ is set when the directory is created.
  TempDir dir_;
  std::filesystem::path source_ = dir_ / "out.txt";
  std::filesystem::path wiki_ = dir_ / "wiki";
  std::filesystem::path page_file_ = wiki_ / "A5C4A5A4A5C3A5BFA1BC.txt";
};

struct ConversionCase {
  std::string name;
  std::string cp932;
  std::string euc_jp;
};

// PagePublisherTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PageConversionTest : public PagePublisherTest,
                           public testing::WithParamInterface<ConversionCase> {};

TEST_P(PageConversionTest, WritesEucJpBytes) {
  Publish(GetParam().cp932);
  EXPECT_EQ(ReadBytes(page_file_), GetParam().euc_jp);
}

// In TrailByte5C the second byte of 83 5C has the value of an ASCII backslash but belongs to the
// character, so the pair becomes A5 BD and no 5C remains.
INSTANTIATE_TEST_SUITE_P(
    Table, PageConversionTest,
    testing::Values(
        ConversionCase{"Japanese", "\x82\xa0\x8a\xbf\x8e\x9a\r\n", "\xa4\xa2\xb4\xc1\xbb\xfa\r\n"},
        ConversionCase{"HalfWidthKatakana", "\xb1", "\x8e\xb1"},
        ConversionCase{"NecRow13", "\x87\x40", "\xad\xa1"},
        ConversionCase{"IbmExtension", "\xfa\x40", "\x8f\xf3\xf3"},
        ConversionCase{"TrailByte5C", "\x83\x5c\x81\x5f", "\xa5\xbd\xa1\xc0"},
        ConversionCase{"AsciiAndLineEndsAsTheyAre", "a\\~\r\nb\nc\rd", "a\\~\r\nb\nc\rd"},
        ConversionCase{"InvalidBytesPassThrough", "x\x80\xa0\xfd\xfe\xff\r\n\x82",
                       "x\x80\xa0\xfd\xfe\xff\r\n\x82"},
        ConversionCase{"EmptyPage", "", ""}),
    test_support::CaseName());

TEST_F(PagePublisherTest, ConvertsAcrossReadChunks) {
  // A double-byte character cut by the 1 MiB read boundary, then more text.
  std::string source(std::size_t{1} << 20, 'a');
  // The lead byte is at offset 1048575 and its trail at 1048576, so the first read ends between
  // them. Both encodings use two bytes for this character, so the expected text is split at the
  // same place.
  source.back() = '\x82';
  source += "\xa0z\r\n";
  std::string expected(std::size_t{1} << 20, 'a');
  expected.back() = '\xa4';
  expected += "\xa2z\r\n";
  Publish(source);
  EXPECT_EQ(ReadBytes(page_file_), expected);
}

TEST_F(PagePublisherTest, ReplacesPageFileAsOneUnit) {
  // The old page has eight bytes and the new one two, so a remainder of the old text would show in
  // the comparison.
  WriteBytes(page_file_, "old page");
  Publish("\x82\xa0");
  EXPECT_EQ(ReadBytes(page_file_), "\xa4\xa2");
  // The page file must be the directory's only entry, so a working file left beside it would fail
  // here.
  EXPECT_EQ(FileNames(wiki_), std::vector<std::string>{page_file_.filename().string()});
}

struct NumbersCase {
  std::string name;
  std::int32_t source;
  std::int32_t page;
  std::string number;  // as the message names it
};

class EncodingNumbersTest : public PagePublisherTest,
                            public testing::WithParamInterface<NumbersCase> {};

TEST_P(EncodingNumbersTest, UnknownNumberIsRefused) {
  WriteBytes(source_, "text");
  const std::string message = ErrorOf([&] {
    publish::CreatePagePublisher()->Publish(source_, page_file_, GetParam().source,
                                            GetParam().page);
  });
  // The message must name the number that is at fault, whichever argument it came in: source 2
  // with page 3 has to name 3.
  EXPECT_NE(message.find("encoding number " + GetParam().number), std::string::npos) << message;
  EXPECT_FALSE(std::filesystem::exists(page_file_));
}

INSTANTIATE_TEST_SUITE_P(Table, EncodingNumbersTest,
                         testing::Values(NumbersCase{"SourceZero", 0, 1, "0"},
                                         NumbersCase{"PageThree", 2, 3, "3"},
                                         NumbersCase{"SourceNegative", -2, 1, "-2"}),
                         test_support::CaseName());

TEST_F(PagePublisherTest, MissingPageDirectoryIsNamed) {
  // This remove deletes a directory only when it is empty, which holds because no page has been
  // written yet.
  std::filesystem::remove(wiki_);
  const std::string message = ErrorOf([&] { Publish("text"); });
  EXPECT_EQ(message, "cannot write " + page_file_.string() + ": directory " + wiki_.string() +
                         " does not exist");
  // Publish must not create the missing directory on its own.
  EXPECT_FALSE(std::filesystem::exists(wiki_));
}

TEST_F(PagePublisherTest, MissingSourceIsNamedAndPageFileKept) {
  WriteBytes(page_file_, "old page");
  const std::filesystem::path missing = dir_ / "missing.txt";
  const std::string message = ErrorOf([&] {
    publish::CreatePagePublisher()->Publish(missing, page_file_, kPublishShiftJis, kPublishEucJp);
  });
  EXPECT_EQ(message, "cannot open source file " + missing.string() + ": " +
                         std::string(test_support::kMissingFileReason));
  EXPECT_EQ(ReadBytes(page_file_), "old page");
}

TEST_F(PagePublisherTest, ReadOnlyPageFileIsRefusedAndKept) {
  WriteBytes(source_, "new");
  WriteBytes(page_file_, "old page");
  const test_support::ReadOnlyFile read_only(page_file_);
  const std::string message = ErrorOf([&] {
    publish::CreatePagePublisher()->Publish(source_, page_file_, kPublishShiftJis, kPublishEucJp);
  });
  EXPECT_EQ(message, "cannot write " + page_file_.string() + ": the file is read-only");
  EXPECT_EQ(ReadBytes(page_file_), "old page");
  EXPECT_EQ(FileNames(wiki_), std::vector<std::string>{page_file_.filename().string()});
}

// Every way Publish fails after it has opened something leaves no descriptor or handle open.
TEST_F(PagePublisherTest, FailedPublishLeavesNoHandleOpen) {
  WriteBytes(source_, "new");
  const std::filesystem::path read_only = wiki_ / "page.txt";
  WriteBytes(read_only, "old");
  const test_support::ReadOnlyFile read_only_file(read_only);
  // The list is built before the handles are counted, so a handle that making the first entry
  // might leave open is in both counts.
  const std::vector<std::pair<std::filesystem::path, std::filesystem::path>> failing{
      {test_support::NotARegularFile(dir_.path()), dir_ / "page.txt"},  // no regular file
      {source_, dir_ / "missing" / "page.txt"},                         // no page directory
      {source_, read_only},                                             // a read-only page file
      {source_, dir_.path()},                      // a directory as the page file
      {dir_ / "missing.txt", dir_ / "page.txt"}};  // no source
  // The first exception that a process throws has the C++ runtime make the locks it keeps for
  // good (two semaphores with the MinGW runtime): counted before, they are no leak of Publish.
  try {
    throw std::runtime_error("the runtime's first exception");
  } catch (const std::runtime_error&) {
  }
  const std::size_t before = test_support::OpenHandleCount();
  if (before == 0) GTEST_SKIP() << "this system does not tell how many handles are open";
  // Repeating the five failures makes a leak add up: one handle lost by one kind of failure would
  // raise the count by 5.
  for (int round = 0; round < 5; ++round) {
    for (const auto& [from, to] : failing) {
      // Each pair has to fail for real, or the equal counts at the end would say nothing about
      // that failure.
      EXPECT_NE(ErrorOf([&] {
                  publish::CreatePagePublisher()->Publish(from, to, kPublishShiftJis,
                                                          kPublishEucJp);
                }),
                "");
    }
  }
  EXPECT_EQ(test_support::OpenHandleCount(), before);
}

}  // namespace
