#pragma once
// Child processes for end-to-end tests: a program run from a working directory of the test's
// choosing with its standard output and error captured, and a file held open the way another
// program would hold it.
//
//   const test_support::ProcessResult run =
//       test_support::RunProcess(dir / "refresh-icons", {"-x"}, elsewhere);
//   EXPECT_EQ(run.exit_status, 2);
//   EXPECT_THAT(run.standard_error, HasSubstr("usage"));

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct ProcessResult {
  int exit_status = -1;          // 128 + the signal for a program that a signal ended
  bool ended_by_signal = false;  // whether a signal ended it (POSIX)
  std::string standard_output;   // everything the program wrote there, as bytes
  std::string standard_error;    // the same for standard error
};

// The requests to stop that each system sends a console program:
//   kTerminate  POSIX: SIGTERM   Windows: Ctrl+Break
//   kInterrupt  POSIX: SIGINT    Windows: Ctrl+C, sent with GenerateConsoleCtrlEvent by
//                                send-ctrl-c.exe (beside the test program) from the console
//   kHangUp     POSIX: SIGHUP    Windows: closing the console
// Windows delivers an event by starting a thread at CtrlRoutine in the process; Ctrl+Break
// (which Wine does not generate) and closing the console (which no call sends) are delivered
// so by the test.
enum class Stop { kTerminate, kInterrupt, kHangUp };

// What a program starts with beside its arguments, as a parent may set it. ignored and
// file_size_limit are POSIX only (see CanLimitFileSize); elsewhere they stay empty.
struct ChildSettings {
  // The user, group and supplementary groups that a child of root runs as.
  struct User {
    unsigned uid = 0;
    unsigned gid = 0;
    std::vector<unsigned> groups;
  };
  std::vector<Stop> ignored;                      // stop signals it starts with ignored
  std::optional<std::uintmax_t> file_size_limit;  // its RLIMIT_FSIZE, in bytes
  std::optional<User> user;                       // as whom it runs; this process's user if none
  bool chown_refused =
      false;  // Linux: a change of owner fails (tests/support/refuse_chown_linux.h)
  // Standard output and error are pipes that nobody reads, their reading ends closed before the
  // program starts, as after "| head" has ended: every write to them fails (POSIX: with EPIPE,
  // and SIGPIPE unless it is ignored). The result then holds nothing they wrote.
  bool closed_output = false;
};

// Runs program with arguments from working_directory and waits for it to end. Standard input
// is the null device; standard output and error are captured. Throws std::runtime_error when the
// program cannot start.
ProcessResult RunProcess(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const std::filesystem::path& working_directory,
                         const ChildSettings& settings = {});

// A program started from working_directory that runs while the test goes on, with its standard
// output and error captured; ended outright (POSIX: SIGKILL) and waited for if it still runs
// when this goes. On Windows it has a console of its own, without a window, to which the stop
// events go.
class StartedProcess {
 public:
  StartedProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& working_directory,
                 const ChildSettings& settings = {});
  ~StartedProcess();
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;

  using Stop = test_support::Stop;
  // Throws std::runtime_error when the request cannot be sent.
  void Signal(Stop stop);
  // Waits for the program to end. Windows: for at most 120 s, then throws std::runtime_error
  // naming the program and what it wrote, so that a stop request that went nowhere fails the
  // test rather than holding it.
  ProcessResult Wait();

 private:
  struct Child;
  std::unique_ptr<Child> child_;
};

// Whether a test can give a program a file size limit (ChildSettings::file_size_limit).
// Windows: no; it has no such limit.
bool CanLimitFileSize();

// The line end that a program's standard output and error write in text mode: CR LF on Windows,
// LF elsewhere.
std::string TextLineEnd();

// utf8 as a program's standard output and error hold it in a file or a pipe: as it is on POSIX
// systems, in the ANSI code page on Windows (code page 932 in the tests' Wine prefix).
std::string AsWritten(const std::string& utf8);

// The file name of a program called name on this system ("name.exe" on Windows).
std::string ExecutableName(const std::string& name);

// Holds path open for reading while it lives, sharing reading and writing with others but not
// deletion or renaming, as an editor or a virus scanner may hold it on Windows. Throws
// std::runtime_error when the file cannot be opened.
class HeldOpenFile {
 public:
  explicit HeldOpenFile(const std::filesystem::path& path);
  ~HeldOpenFile();
  HeldOpenFile(const HeldOpenFile&) = delete;
  HeldOpenFile& operator=(const HeldOpenFile&) = delete;

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

// Whether a file held open by HeldOpenFile makes its replacement fail. Windows: yes; POSIX
// systems rename over an open file.
bool HeldOpenFileBlocksReplacement();

}  // namespace test_support
