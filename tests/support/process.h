#pragma once
// Child processes for end-to-end tests: a program run from a working directory of the test's
// choosing with its standard output and error captured, and a file held open the way another
// program would hold it.
//
//   const test_support::ProcessResult run =
//       test_support::RunProcess(dir / "refresh-icons", {"-x"}, elsewhere);
//   EXPECT_EQ(run.exit_status, 2);
//   EXPECT_THAT(run.standard_error, HasSubstr("usage"));

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

struct ProcessResult {
  int exit_status = -1;         // 128 + the signal for a program that a signal ended
  std::string standard_output;  // everything the program wrote there, as bytes
  std::string standard_error;   // the same for standard error
};

// Runs program with arguments from working_directory and waits for it to end. Standard input
// is the null device; standard output and error are captured. Throws std::runtime_error when the
// program cannot start.
ProcessResult RunProcess(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const std::filesystem::path& working_directory);

// A program started from working_directory that runs while the test goes on, with its standard
// output and error captured; stopped with SIGKILL and waited for if it still runs when this goes.
// POSIX only: see CanSendStopSignal.
class StartedProcess {
 public:
  StartedProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& working_directory);
  ~StartedProcess();
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;

  enum class Stop { kTerminate, kInterrupt, kHangUp };  // SIGTERM, SIGINT, SIGHUP
  void Signal(Stop stop);
  // Waits for the program to end.
  ProcessResult Wait();

 private:
  struct Child;
  std::unique_ptr<Child> child_;
};

// Whether a test can start a program with StartedProcess and send it a stop signal. Windows:
// no; a console control event reaches only processes that share the sender's console.
bool CanSendStopSignal();

// The line end that a program's standard output and error write in text mode: CR LF on Windows,
// LF elsewhere.
std::string TextLineEnd();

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
