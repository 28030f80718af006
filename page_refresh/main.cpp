// refresh-icons: refreshes the profile images on the wiki page built from "template.txt".
//
// Exit status: 0 when the page was refreshed and published, 1 when a step failed (one line on
// standard error names the step and what failed), 2 when it was given arguments, 75 when another
// run held the lock (try later). A stop request ends it as the request itself would: by the
// signal on POSIX systems, with STATUS_CONTROL_C_EXIT on Windows.

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "page_refresh/bas_pelorin.h"
#include "page_refresh/built_in_values.h"
#include "platform/messages.h"
#include "platform/run_lock.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kLockHeld = 75;  // EX_TEMPFAIL of sysexits.h

// One line on standard error: the program's name, then the text. It builds no string, so that it
// can report running out of memory.
void Say(const char* text) {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(basPelorin::kProgramName.size()),
               basPelorin::kProgramName.data(), text);
}

// The report of a failure: always exactly one line.
void Report(const char* what) { Say(platform::EscapeControls(what).c_str()); }

}  // namespace

int main(int argc, char** argv) {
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
