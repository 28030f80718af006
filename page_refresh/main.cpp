// refresh-icons: refreshes the profile images on the wiki page built from "template.txt".
//
// Exit status: 0 when the page was refreshed and published, 1 when a step failed (one line on
// standard error names the step and what failed), 2 when it was given arguments other than
// --dry-run, --help or --version, 75 when another run held the lock (try later). A stop request
// ends it as the request itself would: by the signal on POSIX systems, with STATUS_CONTROL_C_EXIT
// on Windows.

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "page_refresh/built_in_values.h"
#include "page_refresh/page_file_path.h"
#include "page_refresh/refresh_run.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/messages.h"
#include "platform/run_lock.h"
#include "platform/stop_handling.h"

#ifndef REFRESH_VERSION
#error "REFRESH_VERSION must give the program's version"
#endif

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kLockHeld = 75;  // EX_TEMPFAIL of sysexits.h

constexpr std::string_view kVersion = REFRESH_VERSION;

// What --help prints after the usage line, before the page file path.
constexpr std::string_view kHelp =
    "Refreshes the profile images on one wiki page. Reads no configuration: every value it\n"
    "uses is built in.\n"
    "\n"
    "For every line of template.txt that holds $twitter_icon$ it fetches the profile page the\n"
    "line links to (http://twitter... up to \"]]\") and puts the address of its profile image,\n"
    "followed by \",nolink,73x73\", in place of the marker; every other line passes unchanged.\n"
    "A profile page without a profile image (an account gone, a page moved, whatever its HTTP\n"
    "status) is no failure: its line keeps the marker.\n"
    "\n"
    "Files, in the directory that holds the program (not the working directory):\n"
    "  template.txt  read: the page's wiki text, Shift_JIS (code page 932)\n"
    "  out.txt       written: the refreshed page, Shift_JIS, replaced whole by every run\n"
    "and the wiki's page file, written from out.txt in EUC-JP and replaced whole. Each file is\n"
    "written as a temporary file beside it and renamed over it, so the running user must be\n"
    "able to create files in the program's directory and in the wiki's page directory.\n"
    "\n"
    "Exit status:\n"
    "  0   done: the page was refreshed and published (or the dry run's report written)\n"
    "  1   a step failed; one line on standard error names the step and what failed\n"
    "  2   usage: the program was given other arguments\n"
    "  75  another run holds the lock on the program's directory: try later\n"
    "A stop signal (SIGTERM, SIGINT, SIGHUP; on Windows Ctrl+C, closing the console, logging\n"
    "off) removes the run's temporary files and ends the program by that signal.\n"
    "\n"
    "  --dry-run  the run as it would be (the lock, the template, every request), writing no\n"
    "             file: on standard output a line for each marker line, with its line number,\n"
    "             its profile link and the image it would get, or why it would stay as it is\n"
    "             (no profile-image on the page, and the HTTP status), then a summary\n"
    "  --help     this text\n"
    "  --version  the version and the page file path\n"
    "\n"
    "Page file path: ";

// One line on standard error: the program's name, then the text. It builds no string, so that it
// can report running out of memory.
void Say(const char* text) { platform::WriteReportLine(basPelorin::kProgramName, text); }

// The report of a failure: always exactly one line.
void Report(const char* what) { Say(platform::EscapeControls(what).c_str()); }

// --help or --version: the text and the page file path on standard output, status 0 (1 when
// they cannot be written).
int Print(std::string_view text) {
  const std::string path = basPelorin::PageFilePathText();
  const bool written = platform::WriteText(platform::Stream::kOutput, text) &&
                       platform::WriteText(platform::Stream::kOutput, path + "\n");
  return written ? 0 : kFailed;
}

std::string UsageLine(std::string_view program) {
  return "usage: " + std::string(program) + " [--dry-run | --help | --version]";
}

// What the arguments ask for; nothing when they are no usage of the program.
std::optional<basPelorin::RunKind> RunKindOf(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return basPelorin::RunKind::kPublish;
  if (arguments.size() == 1 && arguments[0] == "--dry-run") return basPelorin::RunKind::kDryRun;
  return std::nullopt;
}

// Does what the command line asks for and gives the exit status.
int RunCommandLine(const platform::CommandLine& command_line) {
  const std::vector<std::string>& arguments = command_line.arguments;
  if (arguments.size() == 1 && arguments[0] == "--version") {
    return Print(std::string(basPelorin::kProgramName) + " " + std::string(kVersion) +
                 "\npage file: ");
  }
  if (arguments.size() == 1 && arguments[0] == "--help") {
    return Print(UsageLine(basPelorin::kProgramName) + "\n\n" + std::string(kHelp));
  }
  const std::optional<basPelorin::RunKind> kind = RunKindOf(arguments);
  if (!kind) {
    // The program as it was started, or by its name when it was started with none.
    const std::string program = command_line.program.empty()
                                    ? std::string(basPelorin::kProgramName)
                                    : platform::EscapeControls(command_line.program);
    platform::WriteText(platform::Stream::kError, UsageLine(program) + "\n");
    return kUsage;
  }
  basPelorin::Main(*kind);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::FailWritesToClosedPipes();
  try {
    return RunCommandLine(platform::Utf8CommandLine(argc, argv));
  } catch (const std::bad_alloc&) {
    Say("out of memory");
    return kFailed;
  } catch (const std::exception& e) {
    try {
      Report(e.what());
    } catch (const std::bad_alloc&) {
      Say("out of memory while reporting a failure");
    }
    return dynamic_cast<const platform::RunLockHeld*>(&e) != nullptr ? kLockHeld : kFailed;
  }
}
