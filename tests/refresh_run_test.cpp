// End-to-end tests of the refresh-icons program: a copy of the real executable in a temporary
// directory, started from another working directory, fetching from a real HTTP server on
// 127.0.0.1. Each test's copy publishes to a page file in the test's own directory.

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "set_page_file/page_file_field_editor.h"
#include "tests/support/case_name.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/process.h"
#include "tests/support/system.h"
#include "tests/support/target_kinds.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
// Text-mode standard streams: CR LF on Windows.
const std::string kNl = test_support::TextLineEnd();
using ::testing::HasSubstr;

const fs::path kProgram = REFRESH_ICONS_E2E;

std::optional<std::string> ReadFile(const fs::path& path) { return test_support::BytesIfAny(path); }
void WriteFile(const fs::path& path, const std::string& bytes) {
  test_support::WriteBytes(path, bytes);
}

// A copy of program that publishes to page_file, its page file field rewritten as set-page-file
// rewrites it: each test has a page directory of its own, and the tests run side by side.
void CopyPublishingTo(const fs::path& program, const fs::path& copy, const fs::path& page_file) {
  const std::string bytes = test_support::ReadBytes(program);
  const std::u8string path = page_file.u8string();
  const setPageFile::FoundField field = setPageFile::FindPageFileField(bytes, program.string());
  WriteFile(copy,
            setPageFile::WithPageFilePath(bytes, field, std::string(path.begin(), path.end())));
  fs::permissions(copy, fs::status(program).permissions());
}

// The page of one account as the profile server gives it.
std::string ProfilePage(const std::string& image_address) {
  return "<html><body><div class=\"profile\"><img id=\"profile-image\" src=\"" + image_address +
         "\" width=\"73\" height=\"73\"></div></body></html>\n";
}

class RefreshRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = root_ / "bin";
    cwd_ = root_ / "elsewhere";
    fs::create_directories(bin_);
    fs::create_directories(cwd_);
    CopyPublishingTo(kProgram, bin_ / kProgramName, page_file_);
    fs::create_directories(page_file_.parent_path());
  }

  void TearDown() override {
    // A read-only "out.txt" would stop its directory's removal on Windows.
    std::error_code ignored;
    fs::permissions(Output(), fs::perms::owner_write, fs::perm_options::add, ignored);
  }

  // Runs the program from the working directory elsewhere, with the given arguments.
  test_support::ProcessResult Run(const std::vector<std::string>& arguments = {}) {
    return test_support::RunProcess(bin_ / kProgramName, arguments, cwd_, child_settings_);
  }

  // A profile link served by the test server, as a template line holds it.
  std::string Link(const std::string& account) const {
    return server_.Url("/" + account, "twitter.localhost");
  }

  fs::path Template() const { return bin_ / "template.txt"; }
  fs::path Output() const { return bin_ / "out.txt"; }

  const std::string kProgramName = test_support::ExecutableName("refresh-icons");
  loopback::HttpServer server_;
  const test_support::TempDir temp_;
  const fs::path root_ = temp_.path();
  // Where the test's copy of the program publishes the page.
  const fs::path page_file_ = root_ / "wiki" / "A5C4A5A4A5C3A5BFA1BC.txt";
  fs::path bin_, cwd_;
  test_support::ChildSettings child_settings_;  // what Run starts the program with
};

TEST_F(RefreshRunTest, WorkedExampleThroughTheWholeProgram) {
  server_.Route("/example_user",
                {.body = ProfilePage("http://a0.twimg.com/twitter_production/profile_images/123/"
                                     "icon(1)_bigger.png")});
  // CP932: "\u65e5\u672c" (Japan) and half-width katakana a; 0x80 and 0xA0 are no CP932 text.
  const std::string japanese = "\x93\xfa\x96\x7b \xb1 \x80\xa0";
  WriteFile(Template(), "* " + japanese + "\r\nExample User [[" + Link("example_user") +
                            "]] $twitter_icon$\r\n\r\nlast line");

  const test_support::ProcessResult run = Run();

  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  const std::string expected_out = "* " + japanese + "\r\nExample User [[" + Link("example_user") +
                                   "]] http://a0.twimg.com/twitter_production/profile_images/123/"
                                   "icon%281%29_bigger.png,nolink,73x73\r\n\r\nlast line\r\n";
  EXPECT_EQ(ReadFile(Output()), expected_out);
  // The page file holds the same page in EUC-JP; bytes that were no CP932 text pass unchanged.
  const std::string euc_japanese = "\xc6\xfc\xcb\xdc \x8e\xb1 \x80\xa0";
  std::string expected_page = expected_out;
  expected_page.replace(2, japanese.size(), euc_japanese);
  EXPECT_EQ(ReadFile(page_file_), expected_page);
  EXPECT_EQ(server_.RequestCount(), 1);
  EXPECT_EQ(server_.RequestCount("/example_user"), 1);
  EXPECT_FALSE(fs::exists(cwd_ / "out.txt"));
}

// Templates without marker lines: how line ends come out, and that nothing is fetched.
struct LineEndCase {
  const char* name;
  std::string template_bytes;
  std::string out_bytes;
};

class LineEndTest : public RefreshRunTest, public ::testing::WithParamInterface<LineEndCase> {};

TEST_P(LineEndTest, EveryLineEndsInCrLf) {
  WriteFile(Template(), GetParam().template_bytes);
  const test_support::ProcessResult run = Run();
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(ReadFile(Output()), GetParam().out_bytes);
  EXPECT_EQ(ReadFile(page_file_), GetParam().out_bytes);  // ASCII: the same in EUC-JP
  EXPECT_EQ(server_.RequestCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Templates, LineEndTest,
    ::testing::Values(LineEndCase{"Empty", "", ""}, LineEndCase{"CrLf", "a\r\nb\r\n", "a\r\nb\r\n"},
                      LineEndCase{"LastLineWithoutLineEnd", "a\r\nb", "a\r\nb\r\n"},
                      LineEndCase{"LoneCr", "a\rb\r\rc", "a\r\nb\r\n\r\nc\r\n"},
                      LineEndCase{"LoneLfIsText", "a\nb\n", "a\nb\n\r\n"},
                      LineEndCase{"EmptyLines", "\r\n\r\n", "\r\n\r\n"},
                      LineEndCase{"ProfileLinkWithoutMarker",
                                  "[[http://twitter.localhost:1/a]] $TWITTER_ICON$",
                                  "[[http://twitter.localhost:1/a]] $TWITTER_ICON$\r\n"}),
    test_support::CaseName());

TEST_F(RefreshRunTest, EveryMarkerLineIsFetchedInTemplateOrderOverOneConnection) {
  server_.Route("/a", {.body = ProfilePage("http://a0.twimg.com/twitter_production/"
                                           "profile_images/1/a.png")});
  server_.Route("/b", {.status = 404, .body = "<html>Sorry, that page does not exist</html>"});
  WriteFile(Template(), "[[" + Link("a") + "]] $twitter_icon$ $twitter_icon$\r\n[[" + Link("b") +
                            "]] $twitter_icon$\r\n[[" + Link("a") + "]] $twitter_icon$\r\n");

  const test_support::ProcessResult run = Run();

  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  const std::string a =
      "http://a0.twimg.com/twitter_production/profile_images/1/a.png,nolink,73x73";
  EXPECT_EQ(ReadFile(Output()), "[[" + Link("a") + "]] " + a + " " + a + "\r\n[[" + Link("b") +
                                    "]] $twitter_icon$\r\n[[" + Link("a") + "]] " + a + "\r\n");
  std::vector<std::string> targets;
  for (const loopback::Request& request : server_.Requests()) targets.push_back(request.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/a", "/b", "/a"}));
  EXPECT_EQ(server_.ConnectionCount(), 1);
  const std::vector<loopback::Request> requests = server_.Requests();
  EXPECT_FALSE(requests.front().Header("User-Agent").has_value());
  EXPECT_EQ(requests.front().method, "GET");
}

// Arguments other than a lone --dry-run, --help or --version get the usage line, which names the
// program as it was started, and status 2, and the run does not start.
class UsageTest : public RefreshRunTest,
                  public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(UsageTest, ArgumentsGetAUsageMessageAndNothingElseHappens) {
  WriteFile(Template(), "a\r\n");
  const test_support::ProcessResult run = Run(GetParam());
  EXPECT_EQ(run.exit_status, 2);
  const std::u8string program = (bin_ / kProgramName).u8string();
  EXPECT_EQ(run.standard_error, "usage: " + std::string(program.begin(), program.end()) +
                                    " [--dry-run | --help | --version]" + kNl);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_FALSE(fs::exists(Output()));
  EXPECT_FALSE(fs::exists(page_file_));
}

INSTANTIATE_TEST_SUITE_P(Arguments, UsageTest,
                         ::testing::Values(std::vector<std::string>{"-x"},
                                           std::vector<std::string>{""},
                                           std::vector<std::string>{"--versions"},
                                           std::vector<std::string>{"-h"},
                                           std::vector<std::string>{"--help", "--version"},
                                           std::vector<std::string>{"--version", "x"},
                                           std::vector<std::string>{"--dry-run", "--dry-run"},
                                           std::vector<std::string>{"--dry-run", "x"},
                                           std::vector<std::string>{"--dry"}));

// --help and --version tell what the program is, on standard output with status 0, and touch
// nothing: no lock, no out.txt, no page file.
TEST_F(RefreshRunTest, VersionNamesTheVersionAndThePageFile) {
  WriteFile(Template(), "a\r\n");
  const test_support::ProcessResult run = Run({"--version"});
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  const std::u8string page_file = page_file_.u8string();
  EXPECT_EQ(run.standard_output, "refresh-icons 1.0.0" + kNl + "page file: " +
                                     std::string(page_file.begin(), page_file.end()) + kNl);
  EXPECT_FALSE(fs::exists(Output()));
  EXPECT_FALSE(fs::exists(page_file_));
}

TEST_F(RefreshRunTest, HelpTellsTheFilesAndTheExitStatuses) {
  WriteFile(Template(), "a\r\n");
  const test_support::ProcessResult run = Run({"--help"});
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  for (const std::string& part : std::vector<std::string>{
           "usage: refresh-icons [--dry-run | --help | --version]" + kNl, "template.txt", "out.txt",
           "$twitter_icon$", "  --dry-run  the run as it would be", "  0   done",
           "  1   a step failed", "  2   usage", "  75  another run holds the lock",
           "ends the program by that signal", "create files in the program's directory"}) {
    EXPECT_THAT(run.standard_output, HasSubstr(part));
  }
  const std::u8string page_file = page_file_.u8string();
  EXPECT_THAT(run.standard_output,
              ::testing::EndsWith(
                  "Page file path: " + std::string(page_file.begin(), page_file.end()) + kNl));
  EXPECT_FALSE(fs::exists(Output()));
  EXPECT_FALSE(fs::exists(page_file_));
}

// Standard output and error that nobody reads any more (a closed pipe: "| head" that has ended)
// end the program by no signal: a report that cannot be written is lost quietly and the status
// is the one the run decided; --help and --version, whose output is all they do, fail.
struct ClosedOutputCase {
  const char* name;
  std::vector<std::string> arguments;
  bool template_laid_out;
  int status;
};

class ClosedOutputTest : public RefreshRunTest,
                         public ::testing::WithParamInterface<ClosedOutputCase> {};

TEST_P(ClosedOutputTest, EndsWithTheRunsOwnStatus) {
  if (GetParam().template_laid_out) WriteFile(Template(), "a\r\n");
  child_settings_.closed_output = true;
  const test_support::ProcessResult run = Run(GetParam().arguments);
  EXPECT_FALSE(run.ended_by_signal) << "status " << run.exit_status;
  EXPECT_EQ(run.exit_status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Runs, ClosedOutputTest,
                         ::testing::Values(ClosedOutputCase{"Version", {"--version"}, true, 1},
                                           ClosedOutputCase{"Help", {"--help"}, true, 1},
                                           ClosedOutputCase{"Usage", {"-x"}, true, 2},
                                           ClosedOutputCase{"FailingRun", {}, false, 1},
                                           ClosedOutputCase{"RunThatSucceeds", {}, true, 0}),
                         test_support::CaseName());

// Failures stop the run at the failing step. Each case lays out its own trouble over an earlier
// run's "out.txt" and page file.
class FailureTest;
struct FailureCase {
  const char* name;
  void (*lay_out)(FailureTest&);  // the template and the trouble
  const char* message;  // part of the one line on standard error; TEMPLATE: the template's path
  bool out_written;     // a failure of the publisher comes after "out.txt" is complete
};

class FailureTest : public RefreshRunTest, public ::testing::WithParamInterface<FailureCase> {
 public:
  static std::vector<FailureCase> Cases();

 protected:
  void SetUp() override {
    RefreshRunTest::SetUp();
    server_.Route("/good", {.body = ProfilePage("http://a0.twimg.com/x.png")});
    server_.Route("/cut", {.body = ProfilePage("http://a0.twimg.com/y.png"), .cut_body = true});
  }
  void TearDown() override {
    held_.reset();
    RefreshRunTest::TearDown();
  }

  // A marker line whose profile page the server gives.
  std::string GoodLine() const { return "[[" + Link("good") + "]] $twitter_icon$\r\n"; }

  // The names in a directory, sorted.
  static std::vector<std::string> Names(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::optional<test_support::HeldOpenFile> held_;
};

TEST_P(FailureTest, StopsAtTheFailingStepAndKeepsEarlierFiles) {
  const FailureCase& c = GetParam();
  const std::string old_out = "earlier out.txt\r\n";
  const std::string old_page = "earlier page\r\n";
  WriteFile(Output(), old_out);
  WriteFile(page_file_, old_page);
  c.lay_out(*this);
  const std::vector<std::string> laid_out = Names(bin_);
  ASSERT_THAT(laid_out, ::testing::IsSupersetOf({std::string("out.txt"), kProgramName}));
  const fs::path wiki = page_file_.parent_path();
  const bool wiki_laid_out = fs::exists(wiki);
  const std::vector<std::string> wiki_names =
      wiki_laid_out ? Names(wiki) : std::vector<std::string>{};

  const test_support::ProcessResult run = Run();

  EXPECT_EQ(run.exit_status, 1);
  std::string message = c.message;
  if (const std::size_t at = message.find("TEMPLATE"); at != std::string::npos) {
    message.replace(at, std::string_view("TEMPLATE").size(), Template().string());
  }
  EXPECT_THAT(run.standard_error, HasSubstr(message));
  EXPECT_EQ(std::count(run.standard_error.begin(), run.standard_error.end(), '\n'), 1)
      << run.standard_error;
  if (c.out_written) {
    // The templates of these cases are plain lines that end in CR LF: out.txt is the template.
    EXPECT_EQ(ReadFile(Output()), ReadFile(Template()));
  } else {
    EXPECT_EQ(ReadFile(Output()), old_out);
  }
  if (wiki_laid_out) {
    EXPECT_EQ(ReadFile(page_file_), old_page);
  }
  // No temporary file is left beside "out.txt" or the page file, and nothing is taken away.
  EXPECT_EQ(Names(bin_), laid_out);
  if (wiki_laid_out) {
    EXPECT_EQ(Names(wiki), wiki_names);
  }
}

std::vector<FailureCase> FailureTest::Cases() {
  std::vector<FailureCase> cases{
      {"ServerNotListening",
       [](FailureTest& t) {
         const std::string dead =
             "http://twitter.localhost:" + std::to_string(loopback::UnusedPort()) + "/nobody";
         WriteFile(t.Template(), t.GoodLine() + "[[" + dead + "]] $twitter_icon$\r\n");
       },
       "refresh-icons: resolving line 2 of TEMPLATE: cannot fetch http://twitter", false},
      {"ConnectionClosedInTheBodyAtTheLastLine",
       [](FailureTest& t) {
         WriteFile(t.Template(), t.GoodLine() + t.GoodLine() + "tail\r\n[[" + t.Link("cut") +
                                     "]] $twitter_icon$");
       },
       "refresh-icons: resolving line 4 of TEMPLATE: cannot fetch", false},
      {"MarkerLineWithoutItsLink",
       [](FailureTest& t) {
         WriteFile(t.Template(), t.GoodLine() + "[[Example User]] $twitter_icon$\r\n");
       },
       "refresh-icons: resolving line 2 of TEMPLATE: marker line has no profile link", false},
      {"ImageAddressOverItsBound",
       [](FailureTest& t) {
         t.server_.Route("/tildes", {.body = ProfilePage(std::string(std::size_t{1} << 20, '~'))});
         WriteFile(t.Template(), t.GoodLine() + "[[" + t.Link("tildes") + "]] $twitter_icon$\r\n");
       },
       "/tildes: the profile image address is 1048576 characters long; an image address may "
       "have at most 8192",
       false},
      {"MissingTemplate", [](FailureTest&) {}, "template.txt", false},
      {"TemplateSavedAsUtf8WithItsMark",
       [](FailureTest& t) { WriteFile(t.Template(), "\xEF\xBB\xBF" + t.GoodLine()); },
       "template.txt: the file is UTF-8 (it begins with a UTF-8 byte order mark); save it as "
       "Shift_JIS (ANSI)",
       false},
      {"TemplateSavedAsUtf16WithItsMark",
       [](FailureTest& t) { WriteFile(t.Template(), "\xFF\xFE" + t.GoodLine()); },
       "template.txt: the file is UTF-16 (it begins with a UTF-16 byte order mark); save it as "
       "Shift_JIS (ANSI)",
       false},
      {"ReadOnlyOutput",
       [](FailureTest& t) {
         WriteFile(t.Template(), "plain\r\n");
         fs::permissions(t.Output(), fs::perms::owner_read | fs::perms::group_read);
       },
       "out.txt", false},
      {"MissingWikiDirectory",
       [](FailureTest& t) {
         WriteFile(t.Template(), t.GoodLine());
         fs::remove_all(t.page_file_.parent_path());
       },
       "refresh-icons: checking the page directory: ", false},
  };
  // Where a file size limit makes a write fail (POSIX; a process that ignores SIGXFSZ sees
  // EFBIG): "out.txt" of 8 KiB over a limit of 4 KiB, or a page file of twice the bytes of
  // "out.txt", half-width katakana taking two bytes in EUC-JP.
  if (test_support::CanLimitFileSize()) {
    cases.push_back({"OutputOverTheFileSizeLimit",
                     [](FailureTest& t) {
                       WriteFile(t.Template(), std::string(8190, 'x') + "\r\n");
                       t.child_settings_.file_size_limit = 4096;
                     },
                     "writing out.txt: cannot write", false});
    cases.push_back({"PageFileOverTheFileSizeLimit",
                     [](FailureTest& t) {
                       WriteFile(t.Template(), std::string(3000, '\xb1') + "\r\n");
                       t.child_settings_.file_size_limit = 4096;
                     },
                     "publishing the page: cannot write", true});
  }
  // Where an open handle that does not share deletion keeps a file from being replaced (Windows).
  if (test_support::HeldOpenFileBlocksReplacement()) {
    cases.push_back({"OutputHeldOpenByAnotherHandle",
                     [](FailureTest& t) {
                       WriteFile(t.Template(), "plain\r\n");
                       t.held_.emplace(t.Output());
                     },
                     "out.txt", false});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Failures, FailureTest, ::testing::ValuesIn(FailureTest::Cases()),
                         test_support::CaseName());

// ---------------------------------------------------------------------------------------------
// The dry run: the run as it would be, every request made, and nothing written

class DryRunTest : public RefreshRunTest {
 protected:
  void SetUp() override {
    RefreshRunTest::SetUp();
    server_.Route("/alice", {.body = ProfilePage(kAliceImage)});
    server_.Route("/gone", {.status = 404, .body = "<html>Sorry, that page does not exist</html>"});
    server_.Route("/moved", {.body = "<html><img id=\"avatar\" src=\"http://a0.twimg.com/b.png\" "
                                     "width=\"73\"></html>"});
    WriteFile(Output(), "earlier out.txt\r\n");
    WriteFile(page_file_, "earlier page\r\n");
    // What a killed run left: the next run removes it, a dry run leaves it.
    WriteFile(bin_ / ".out.txt.999999999.0.tmp", "left");
    WriteFile(
        page_file_.parent_path() / ("." + page_file_.filename().string() + ".999999999.3.tmp"),
        "left");
  }

  std::string MarkerLine(const std::string& account) const {
    return "[[" + Link(account) + "]] $twitter_icon$\r\n";
  }

  // The files of the program's directory and of the page directory, every one of them made an
  // hour old first, so that a file written again shows.
  std::vector<test_support::FileState> AgedFiles() const {
    const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const fs::path& dir : {bin_, page_file_.parent_path()}) {
      for (const auto& entry : fs::directory_iterator(dir)) fs::last_write_time(entry, hour_ago);
    }
    return Files();
  }
  std::vector<test_support::FileState> Files() const {
    std::vector<test_support::FileState> files = test_support::FileStates(bin_);
    for (test_support::FileState& file : test_support::FileStates(page_file_.parent_path())) {
      files.push_back(std::move(file));
    }
    return files;
  }

  static constexpr const char* kAliceImage =
      "http://a0.twimg.com/twitter_production/profile_images/1/a.png";
};

TEST_F(DryRunTest, TellsWhatEachMarkerLineWouldBecomeAndWritesNothing) {
  WriteFile(Template(), "* accounts\r\n" + MarkerLine("alice") + MarkerLine("gone") +
                            "plain line\r\n" + MarkerLine("moved"));
  const std::vector<test_support::FileState> before = AgedFiles();

  const test_support::ProcessResult run = Run({"--dry-run"});

  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(run.standard_output,
            "line 2: " + Link("alice") + ": refreshed with " + kAliceImage + ",nolink,73x73" + kNl +
                "line 3: " + Link("gone") +
                ": left as it is: no profile-image on the page (HTTP status 404)" + kNl +
                "line 5: " + Link("moved") +
                ": left as it is: no profile-image on the page (HTTP status 200)" + kNl +
                "3 marker lines: 1 refreshed, 2 left as they are" + kNl);
  EXPECT_EQ(Files(), before);
  std::vector<std::string> targets;
  for (const loopback::Request& request : server_.Requests()) targets.push_back(request.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/alice", "/gone", "/moved"}));
}

// A failure ends a dry run as it ends a run; the lines told so far stay told.
TEST_F(DryRunTest, AFailureEndsItAsItEndsARun) {
  const std::string dead =
      "http://twitter.localhost:" + std::to_string(loopback::UnusedPort()) + "/nobody";
  WriteFile(Template(),
            MarkerLine("alice") + "[[" + dead + "]] $twitter_icon$\r\n" + MarkerLine("gone"));
  const std::vector<test_support::FileState> before = AgedFiles();

  const test_support::ProcessResult run = Run({"--dry-run"});

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.standard_output,
            "line 1: " + Link("alice") + ": refreshed with " + kAliceImage + ",nolink,73x73" + kNl);
  EXPECT_EQ(run.standard_error, "refresh-icons: resolving line 2 of " + Template().string() +
                                    ": cannot fetch " + dead + ": connection refused" + kNl);
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(server_.RequestCount("/gone"), 0);
}

// ---------------------------------------------------------------------------------------------
// Runs that are stopped, that overlap, and that find what killed runs left behind

// A profile server that holds every request to /slow without an answer until released, as a
// server that has stopped answering does.
class HeldRequestTest : public RefreshRunTest {
 protected:
  void SetUp() override {
    RefreshRunTest::SetUp();
    server_.SetFallback([release = release_](const loopback::Request&) {
      while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return std::optional<loopback::Response>();
    });
  }
  void TearDown() override {
    release_->store(true);
    RefreshRunTest::TearDown();
  }

  // Waits until the server holds a request (the run is then past reading the template).
  void AwaitRequest() {
    for (int i = 0; i < 1000 && server_.RequestCount() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(server_.RequestCount(), 0) << "the program never asked the server";
  }

  // A run of the program on a thread of its own, while the test goes on. Finish, or the end of
  // the object, releases the held requests and waits for the run to end.
  class BackgroundRun {
   public:
    explicit BackgroundRun(HeldRequestTest& test)
        : release_(test.release_), thread_([this, &test] { result_ = test.Run(); }) {}
    ~BackgroundRun() { Finish(); }
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    const test_support::ProcessResult& Finish() {
      release_->store(true);
      if (thread_.joinable()) thread_.join();
      return result_;
    }

   private:
    std::shared_ptr<std::atomic<bool>> release_;
    test_support::ProcessResult result_;
    std::thread thread_;
  };

  std::shared_ptr<std::atomic<bool>> release_ = std::make_shared<std::atomic<bool>>(false);
};

using Stop = test_support::StartedProcess::Stop;

// The status that Windows gives a console program that a stop event ended
// (STATUS_CONTROL_C_EXIT); on POSIX the program ends by the signal itself.
constexpr int kStoppedStatusWindows = static_cast<int>(0xC000013Au);

struct StopCase {
  const char* name;
  Stop stop;
  const char* posix_name;    // what the line names: the signal
  const char* windows_name;  // ... the console event
  int shell_status;          // POSIX: what a shell reports for a program the signal ended
};

class StopTest : public HeldRequestTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, EndsByTheRequestAfterTheCleanUpWithOneLineNamingIt) {
  WriteFile(Output(), "earlier out.txt\r\n");
  WriteFile(page_file_, "earlier page\r\n");
  WriteFile(Template(), "[[" + Link("slow") + "]] $twitter_icon$\r\n");
  test_support::StartedProcess run(bin_ / kProgramName, {}, cwd_);
  AwaitRequest();
  run.Signal(GetParam().stop);
  const test_support::ProcessResult result = run.Wait();
  if (test_support::kWindows) {
    EXPECT_EQ(result.exit_status, kStoppedStatusWindows);
  } else {
    EXPECT_TRUE(result.ended_by_signal);
    EXPECT_EQ(result.exit_status, GetParam().shell_status);
  }
  EXPECT_EQ(result.standard_error,
            std::string("refresh-icons: stopped by ") +
                (test_support::kWindows ? GetParam().windows_name : GetParam().posix_name) + kNl);
  EXPECT_EQ(ReadFile(Output()), "earlier out.txt\r\n");
  EXPECT_EQ(ReadFile(page_file_), "earlier page\r\n");
  std::vector<std::string> expected{kProgramName, "out.txt", "template.txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test_support::FileNames(bin_), expected);
  EXPECT_EQ(test_support::FileNames(page_file_.parent_path()),
            std::vector<std::string>{page_file_.filename().string()});
}

const auto kStopCases = ::testing::Values(
    StopCase{"SIGTERMOrCtrlBreak", Stop::kTerminate, "SIGTERM", "Ctrl+Break", 128 + 15},
    StopCase{"SIGINTOrCtrlC", Stop::kInterrupt, "SIGINT", "Ctrl+C", 128 + 2},
    StopCase{"SIGHUPOrClosingTheConsole", Stop::kHangUp, "SIGHUP", "closing the console", 128 + 1});

INSTANTIATE_TEST_SUITE_P(Requests, StopTest, kStopCases, test_support::CaseName());

// A program started with a stop signal ignored (under nohup, as a shell's background job) keeps
// it ignored: the signal changes nothing, and the run goes on to its end.
class IgnoredStopTest : public StopTest {};

TEST_P(IgnoredStopTest, AnIgnoredSignalStaysIgnored) {
  if (test_support::kWindows)
    GTEST_SKIP() << "Windows itself keeps a Ctrl+C that the parent disabled from the program, and "
                    "no other stop event can be ignored";
  const std::string line = "[[" + Link("slow") + "]] $twitter_icon$\r\n";
  WriteFile(Template(), line);
  test_support::ChildSettings settings;
  settings.ignored = {GetParam().stop};
  test_support::StartedProcess run(bin_ / kProgramName, {}, cwd_, settings);
  AwaitRequest();
  // Pending before the answer comes: a handled signal would stop the run first.
  run.Signal(GetParam().stop);
  release_->store(true);
  const test_support::ProcessResult result = run.Wait();
  EXPECT_FALSE(result.ended_by_signal);
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(ReadFile(Output()), line);  // the server's 404 page has no image: the marker stays
}

INSTANTIATE_TEST_SUITE_P(Requests, IgnoredStopTest, kStopCases, test_support::CaseName());

TEST_F(HeldRequestTest, SecondRunWhileTheFirstRunsFailsAtOnceAndTouchesNothing) {
  WriteFile(Output(), "earlier out.txt\r\n");
  WriteFile(page_file_, "earlier page\r\n");
  const std::string line = "[[" + Link("slow") + "]] $twitter_icon$\r\n";
  WriteFile(Template(), line);
  BackgroundRun first_run(*this);
  AwaitRequest();

  const test_support::ProcessResult second = Run();

  EXPECT_EQ(second.exit_status, 75);  // try later
  EXPECT_EQ(second.standard_error,
            "refresh-icons: another run of refresh-icons holds the lock on " + bin_.string() + kNl);
  EXPECT_EQ(server_.RequestCount(), 1);
  EXPECT_EQ(ReadFile(Output()), "earlier out.txt\r\n");
  EXPECT_EQ(ReadFile(page_file_), "earlier page\r\n");
  // The first run goes on to its end: the server's 404 page has no image, the marker stays.
  const test_support::ProcessResult& first = first_run.Finish();
  EXPECT_EQ(first.exit_status, 0) << first.standard_error;
  EXPECT_EQ(ReadFile(Output()), line);
}

// A dry run takes the lock as a run does.
TEST_F(HeldRequestTest, ADryRunWhileARunRunsFailsAtOnce) {
  WriteFile(Template(), "[[" + Link("slow") + "]] $twitter_icon$\r\n");
  BackgroundRun run(*this);
  AwaitRequest();

  const test_support::ProcessResult dry_run = Run({"--dry-run"});

  EXPECT_EQ(dry_run.exit_status, 75);
  EXPECT_EQ(dry_run.standard_output, "");
  EXPECT_EQ(dry_run.standard_error,
            "refresh-icons: another run of refresh-icons holds the lock on " + bin_.string() + kNl);
  EXPECT_EQ(server_.RequestCount(), 1);
}

// A template that changes while the run reads it: the run waits on its first line's request
// with the first MiB read, and the template grows or shrinks meanwhile.
struct TemplateChangeCase {
  const char* name;
  void (*change)(const fs::path& template_path);
};

class TemplateChangeTest : public HeldRequestTest,
                           public ::testing::WithParamInterface<TemplateChangeCase> {};

TEST_P(TemplateChangeTest, NothingIsPublishedFromATemplateThatChangedWhileItWasRead) {
  WriteFile(Output(), "earlier out.txt\r\n");
  WriteFile(page_file_, "earlier page\r\n");
  std::string bytes = "[[" + Link("slow") + "]] $twitter_icon$\r\n";
  while (bytes.size() < (std::size_t{2} << 20)) bytes += std::string(1022, 'x') + "\r\n";
  WriteFile(Template(), bytes);
  BackgroundRun runner(*this);
  AwaitRequest();
  GetParam().change(Template());
  const test_support::ProcessResult& run = runner.Finish();

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.standard_error,
              HasSubstr("refresh-icons: reading the template: cannot read template file " +
                        Template().string() + ": the file changed while it was read (it had " +
                        std::to_string(bytes.size()) + " bytes when it was opened)"));
  EXPECT_EQ(std::count(run.standard_error.begin(), run.standard_error.end(), '\n'), 1);
  EXPECT_EQ(ReadFile(Output()), "earlier out.txt\r\n");
  EXPECT_EQ(ReadFile(page_file_), "earlier page\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TemplateChangeTest,
    ::testing::Values(TemplateChangeCase{"Grown",
                                         [](const fs::path& path) {
                                           std::ofstream(path, std::ios::binary | std::ios::app)
                                               << "more\r\n";
                                         }},
                      TemplateChangeCase{"Shrunk",
                                         [](const fs::path& path) { fs::resize_file(path, 100); }}),
    test_support::CaseName());

// A deployment mistake costs nothing: the page directory is looked for before anything else.
TEST_F(RefreshRunTest, AMissingPageDirectoryIsFoundBeforeAnyRequest) {
  server_.Route("/a", {.body = ProfilePage("http://a0.twimg.com/x.png")});
  WriteFile(Template(), "[[" + Link("a") + "]] $twitter_icon$\r\n");
  WriteFile(Output(), "earlier out.txt\r\n");
  fs::remove_all(page_file_.parent_path());

  const test_support::ProcessResult run = Run();

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.standard_error, HasSubstr("refresh-icons: checking the page directory: " +
                                            page_file_.parent_path().string() + " does not exist"));
  EXPECT_EQ(std::count(run.standard_error.begin(), run.standard_error.end(), '\n'), 1);
  EXPECT_EQ(server_.RequestCount(), 0);
  EXPECT_EQ(ReadFile(Output()), "earlier out.txt\r\n");
  EXPECT_FALSE(fs::exists(page_file_.parent_path()));
}

constexpr bool kWindows = fs::path::preferred_separator == '\\';

// path in the form that Windows takes as written, for a directory of a name that Windows would
// otherwise change; path itself elsewhere.
fs::path AsWritten(const fs::path& path) {
  if constexpr (kWindows) return fs::path(L"\\\\?\\" + path.wstring());
  return path;
}

// A page file whose directory's name ends in a dot: on Windows, where "wiki." would be opened as
// "wiki", the run stops at its start, before any request; elsewhere it is a name like any other.
TEST_F(RefreshRunTest, APageFileThatWindowsWouldChangeIsRefusedAtTheStartOnWindows) {
  const fs::path page_file = root_ / "wiki." / "A5C4A5A4A5C3A5BFA1BC.txt";
  fs::create_directory(AsWritten(page_file.parent_path()));
  CopyPublishingTo(kProgram, bin_ / kProgramName, page_file);
  server_.Route("/a", {.body = ProfilePage("http://a0.twimg.com/x.png")});
  WriteFile(Template(), "[[" + Link("a") + "]] $twitter_icon$\r\n");

  const test_support::ProcessResult run = Run();

  if (kWindows) {
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.standard_error, "refresh-icons: checking the page file path: page file " +
                                      platform::PathText(page_file) +
                                      " is a path that Windows would change: its part \"wiki.\" "
                                      "ends in a dot, which Windows drops" +
                                      kNl);
    EXPECT_EQ(server_.RequestCount(), 0);
    EXPECT_FALSE(fs::exists(Output()));
  } else {
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(server_.RequestCount(), 1);
    EXPECT_TRUE(fs::exists(page_file));
  }
  fs::remove(AsWritten(page_file));
  fs::remove(AsWritten(page_file.parent_path()));
}

TEST_F(RefreshRunTest, TemplateBeyondTheLimitIsRefusedWithAMessage) {
  WriteFile(Template(), "");
  fs::resize_file(Template(), std::uintmax_t{20} << 30);  // sparse: 20 GiB of nothing
  WriteFile(Output(), "earlier out.txt\r\n");

  const test_support::ProcessResult run = Run();

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.standard_error, HasSubstr("reading the template: " + Template().string() +
                                            " is 21474836480 bytes "
                                            "long; a template may have at most 1073741824"));
  EXPECT_EQ(std::count(run.standard_error.begin(), run.standard_error.end(), '\n'), 1);
  EXPECT_EQ(ReadFile(Output()), "earlier out.txt\r\n");
}

// The temporary files that runs killed outright left beside "out.txt" and the page file go with
// the next run; files that only look alike stay.
TEST_F(RefreshRunTest, NextRunRemovesWhatKilledRunsLeftAndNothingElse) {
  const fs::path wiki = page_file_.parent_path();
  const std::string page_name = page_file_.filename().string();
  WriteFile(Template(), "plain\r\n");
  // Process id 999999999 is above every system's limit: no process has it.
  WriteFile(bin_ / ".out.txt.999999999.0.tmp", "left");
  WriteFile(wiki / ("." + page_name + ".999999999.3.tmp"), "left");
  WriteFile(bin_ / ".template.txt.999999999.0.tmp", "not ours");
  WriteFile(bin_ / "out.txt.tmp", "not ours");
  WriteFile(wiki / ".other.txt.999999999.0.tmp", "not ours");

  const test_support::ProcessResult run = Run();

  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  std::vector<std::string> expected_bin{kProgramName, ".template.txt.999999999.0.tmp", "out.txt",
                                        "out.txt.tmp", "template.txt"};
  std::sort(expected_bin.begin(), expected_bin.end());
  EXPECT_EQ(test_support::FileNames(bin_), expected_bin);
  EXPECT_EQ(test_support::FileNames(wiki),
            (std::vector<std::string>{".other.txt.999999999.0.tmp", page_name}));
}

// ---------------------------------------------------------------------------------------------
// What out.txt and the page file may be: nothing, or what leads to a regular file. Any other kind
// stops the run before any request, with one line, and every node stays as it was.

struct TargetRunCase {
  test_support::TargetKind kind;
  bool page_file;  // the page file is laid out as that kind; out.txt else
};
void PrintTo(const TargetRunCase& c, std::ostream* os) {
  *os << c.kind.name << (c.page_file ? " page file" : " out.txt");
}

class TargetKindRunTest : public RefreshRunTest,
                          public ::testing::WithParamInterface<TargetRunCase> {};

TEST_P(TargetKindRunTest, OnlyARegularFileOrNothingIsReplacedAndAnyOtherStopsTheRunFirst) {
  const test_support::TargetKind& kind = GetParam().kind;
  const std::string kImage = "http://a0.twimg.com/twitter_production/profile_images/1/a.png";
  server_.Route("/a", {.body = ProfilePage(kImage)});
  const std::string line = "[[" + Link("a") + "]] $twitter_icon$\r\n";
  const std::string resolved = "[[" + Link("a") + "]] " + kImage + ",nolink,73x73\r\n";
  WriteFile(Template(), line);
  const fs::path target = GetParam().page_file ? page_file_ : Output();
  const fs::path other = GetParam().page_file ? Output() : page_file_;
  WriteFile(other, "earlier\r\n");
  const std::string unavailable = kind.lay_out(target);
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  const fs::path directory = target.parent_path();
  const std::map<std::string, std::string> before = test_support::NodesOf(directory);

  const test_support::ProcessResult run = Run();

  if (kind.refusal != nullptr) {
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.standard_error,
              std::string("refresh-icons: ") +
                  (GetParam().page_file ? "checking the page file: " : "checking out.txt: ") +
                  "cannot write " + target.string() + ": " +
                  test_support::RefusalWords(kind, directory) + kNl);
    EXPECT_EQ(server_.RequestCount(), 0);
    EXPECT_EQ(test_support::NodesOf(directory), before);
    EXPECT_EQ(ReadFile(other), "earlier\r\n");
    return;
  }
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  const fs::path written = kind.written == nullptr ? target : directory / kind.written;
  EXPECT_EQ(ReadFile(written), resolved);  // ASCII: the same in EUC-JP
  EXPECT_EQ(ReadFile(other), resolved);
  // The links stay as they were; only the file they lead to has changed, or is new.
  std::map<std::string, std::string> after = test_support::NodesOf(directory);
  const std::string changed = (*fs::relative(written, directory).begin()).string();
  after.erase(changed);
  std::map<std::string, std::string> unchanged = before;
  unchanged.erase(changed);
  EXPECT_EQ(after, unchanged);
}

std::vector<TargetRunCase> TargetRunCases() {
  std::vector<TargetRunCase> cases;
  for (const bool page_file : {false, true}) {
    for (const test_support::TargetKind& kind : test_support::TargetKinds()) {
      cases.push_back({kind, page_file});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Targets, TargetKindRunTest, ::testing::ValuesIn(TargetRunCases()),
                         [](const ::testing::TestParamInfo<TargetRunCase>& info) {
                           return std::string(info.param.page_file ? "PageFile" : "OutTxt") +
                                  info.param.kind.name;
                         });

#ifndef _WIN32
// The owner and group of out.txt and the page file: a replacement keeps them, or the run stops
// before any request with one line that names them, the run's user and what to do. Run by root
// as a test user (ids alone: no account needs to exist), or with chown refused to root.
struct OwnerCase {
  const char* name;
  uid_t file_uid;
  gid_t file_gid;
  std::optional<test_support::ChildSettings::User> runner;  // root when none
  bool chown_refused;
  const char* reason;  // why the replacement is refused; nullptr: replaced, owner kept
};

struct OwnerRunCase {
  OwnerCase owner;
  bool page_file;  // the page file has that owner; out.txt else
};
void PrintTo(const OwnerRunCase& c, std::ostream* os) {
  *os << c.owner.name << (c.page_file ? " page file" : " out.txt");
}

class OwnerRunTest : public RefreshRunTest, public ::testing::WithParamInterface<OwnerRunCase> {};

TEST_P(OwnerRunTest, OwnerAndGroupAreKeptOrTheRunStopsFirst) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root runs the program as another user";
  const OwnerCase& c = GetParam().owner;
  const std::string image = "http://a0.twimg.com/twitter_production/profile_images/1/a.png";
  server_.Route("/a", {.body = ProfilePage(image)});
  WriteFile(Template(), "[[" + Link("a") + "]] $twitter_icon$\r\n");
  const fs::path target = GetParam().page_file ? page_file_ : Output();
  const fs::path other = GetParam().page_file ? Output() : page_file_;
  WriteFile(target, "earlier\r\n");
  WriteFile(other, "earlier\r\n");
  // The run's user may enter the test's directory and write the two directories, and owns the
  // other file.
  const uid_t runner_uid = c.runner ? c.runner->uid : 0;
  const gid_t runner_gid = c.runner ? c.runner->gid : 0;
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  for (const fs::path& directory : {bin_, page_file_.parent_path()}) {
    ASSERT_EQ(::chmod(directory.c_str(), 0777), 0);
  }
  ASSERT_EQ(::chown(other.c_str(), runner_uid, runner_gid), 0);
  ASSERT_EQ(::chown(target.c_str(), c.file_uid, c.file_gid), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
  child_settings_.user = c.runner;
  child_settings_.chown_refused = c.chown_refused;
  const std::map<std::string, std::string> before = test_support::NodesOf(target.parent_path());

  const test_support::ProcessResult run = Run();

  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, c.file_uid);
  EXPECT_EQ(st.st_gid, c.file_gid);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  if (c.reason == nullptr) {
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(ReadFile(target), "[[" + Link("a") + "]] " + image + ",nolink,73x73\r\n");
    return;
  }
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(std::count(run.standard_error.begin(), run.standard_error.end(), '\n'), 1)
      << run.standard_error;
  const std::string runner = c.runner ? "uid " + std::to_string(runner_uid) : "root (uid 0)";
  for (const std::string& part : std::vector<std::string>{
           std::string(GetParam().page_file ? "checking the page file: " : "checking out.txt: ") +
               "cannot write " + target.string() + ": the run's user ",
           runner + " cannot give its replacement the file's owner ",
           "uid " + std::to_string(c.file_uid), " and group ", "gid " + std::to_string(c.file_gid),
           std::string(" (") + c.reason + "); run as the file's owner, or make " + runner +
               " its owner\n"}) {
    EXPECT_THAT(run.standard_error, HasSubstr(part));
  }
  EXPECT_EQ(server_.RequestCount(), 0);
  EXPECT_EQ(test_support::NodesOf(target.parent_path()), before);
  EXPECT_EQ(ReadFile(other), "earlier\r\n");
}

std::vector<OwnerRunCase> OwnerRunCases() {
  // A test user 4321 in its own group 4321 and in group 8765.
  const test_support::ChildSettings::User user{4321, 4321, {4321, 8765}};
  const std::vector<OwnerCase> owners{
      {"RunnersFileInItsGroup", 4321, 8765, user, false, nullptr},
      {"AnotherUsersFile", 4322, 8765, user, false, "not the file's owner"},
      {"RunnersFileInAnotherGroup", 4321, 8766, user, false, "not in the file's group"},
      {"RootGivesAnyOwner", 4321, 8765, std::nullopt, false, nullptr},
      {"RootWithChownRefused", 4321, 8765, std::nullopt, true,
       "the system refuses: Operation not permitted"},
  };
  std::vector<OwnerRunCase> cases;
  for (const bool page_file : {false, true}) {
    for (const OwnerCase& owner : owners) cases.push_back({owner, page_file});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Owners, OwnerRunTest, ::testing::ValuesIn(OwnerRunCases()),
                         [](const ::testing::TestParamInfo<OwnerRunCase>& info) {
                           return std::string(info.param.page_file ? "PageFile" : "OutTxt") +
                                  info.param.owner.name;
                         });
#endif

}  // namespace
