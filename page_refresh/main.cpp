// refresh-icons: refreshes the profile images on the wiki page built from "template.txt".
//
// Exit status: 0 when the page was refreshed and published, 1 when a step failed (one line on
// standard error names the step and what failed), 2 when it was given arguments other than
// --help or --version, 75 when another run held the lock (try later). A stop request ends it as
// the request itself would: by the signal on POSIX systems, with STATUS_CONTROL_C_EXIT on
// Windows.

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "page_refresh/built_in_values.h"
#include "page_refresh/page_file_path.h"
#include "page_refresh/refresh_run.h"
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

// What --help prints, before the page file path.
constexpr std::string_view kHelp =
    "Refreshes the profile images on one wiki page. Takes no arguments and reads no\n"
    "configuration: every value it uses is built in.\n"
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
    "  0   done: the page was refreshed and published\n"
    "  1   a step failed; one line on standard error names the step and what failed\n"
    "  2   usage: the program was given arguments\n"
    "  75  another run holds the lock on the program's directory: try later\n"
    "A stop signal (SIGTERM, SIGINT, SIGHUP; on Windows Ctrl+C, closing the console, logging\n"
    "off) removes the run's temporary files and ends the program by that signal.\n"
    "\n"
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
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                       std::fprintf(stdout, "%s\n", path.c_str()) >= 0 &&
                       std::fflush(stdout) == 0 &&
                       std::ferror(stdout) == 0;  // the C runtime of Windows: a flush may hide it
  return written ? 0 : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  platform::FailWritesToClosedPipes();
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    return Print(std::string(basPelorin::kProgramName) + " " + std::string(kVersion) +
                 "\npage file: ");
  }
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    return Print("usage: " + std::string(basPelorin::kProgramName) + " [--help | --version]\n\n" +
                 std::string(kHelp));
  }
  if (argc > 1) {
    std::fprintf(stderr, "usage: %s (takes no arguments)\n",
                 platform::EscapeControls(argv[0]).c_str());
    return kUsage;
  }
  try {
    basPelorin::Main();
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
  return 0;
}
