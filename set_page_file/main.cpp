// set-page-file: shows the page file path built into a refresh-icons executable, and writes the
// executable, or a copy of it, with another one; prints the page file name of a page name.
//
// Exit status: 0 done, 1 a failure (one line on standard error; the executable is unchanged),
// 2 usage.

#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/page_file_name.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/file_replacement.h"
#include "platform/input_file.h"
#include "platform/messages.h"
#include "platform/stop_handling.h"
#include "set_page_file/page_file_field_editor.h"

#ifndef REFRESH_VERSION
#error "REFRESH_VERSION must give the program's version"
#endif

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgramName = "set-page-file";
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr std::string_view kUsageText =
    "usage: set-page-file PROGRAM\n"
    "       set-page-file PROGRAM PAGE_FILE_PATH [--output COPY]\n"
    "       set-page-file PROGRAM --wiki-dir DIRECTORY --page PAGE_NAME [--output COPY]\n"
    "       set-page-file --page PAGE_NAME\n"
    "       set-page-file --help | --version\n";

// Begins with an empty line because --help prints it straight after kUsageText. The 4095 is plain
// text here, while WithPageFilePath tests kMaxPageFilePathBytes, so the two must be changed
// together.
constexpr std::string_view kHelp =
    "\n"
    "refresh-icons publishes to a page file path built into its executable. With PROGRAM alone\n"
    "this prints that path. Given another one, whole or as the wiki's page directory and the\n"
    "page's name, it writes the new path into PROGRAM (a new file written beside it and renamed\n"
    "over it, keeping its permissions), or into a copy at COPY, leaving PROGRAM as it is.\n"
    "Every other byte of the executable stays as it was. With --page alone it prints the page\n"
    "file name of a page: its name's EUC-JP bytes in upper-case hexadecimal, then \".txt\".\n"
    "\n"
    "The path must be absolute for the system PROGRAM runs on (Windows: a drive letter or a UNC\n"
    "path) and at most 4095 bytes long in UTF-8. For Windows it must be opened as written: no\n"
    "part of it may end in a space or a dot or be a device name (CON, NUL, COM1, ...). The\n"
    "wiki's form is DIRECTORY/wiki/NAME.txt; a path of another form is written with a warning.\n"
    "Page names and paths are UTF-8 (on Windows any text the command line holds). PROGRAM must\n"
    "be an executable of refresh-icons, whole: its size the one that its headers describe.\n"
    "\n"
    "Exit status: 0 done, 1 a failure (one line on standard error; PROGRAM is unchanged),\n"
    "2 usage.\n";

// The command line as given. An empty argument counts as given, since the tests ask whether a
// field is set, not whether it holds text. Run dereferences fields without checking them and
// relies on the combinations that Parse lets through.
struct Request {
  std::optional<std::string> program;
  std::optional<std::string> path;
  std::optional<std::string> wiki_dir;
  std::optional<std::string> page;
  std::optional<std::string> output;
};

// A type of its own lets main answer a wrong command line with the usage text and status 2, while
// other exceptions give status 1.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The char8_t string makes the path read the bytes as UTF-8 on every system; from a plain char
// string, Windows would decode them by the process's code page.
fs::path PathFromUtf8(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

Request Parse(const std::vector<std::string>& arguments) {
  Request request;
  // Takes the next word as the option's value and moves i past it, so the loop does not read it
  // again. The value may look like an option: "--output --page" sets the output to "--page".
  const auto take = [&](std::size_t& i, std::optional<std::string>& into) {
    if (i + 1 >= arguments.size()) throw UsageError(arguments[i] + " needs a value");
    if (into) throw UsageError(arguments[i] + " is given twice");
    into = arguments[++i];
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--wiki-dir") {
      take(i, request.wiki_dir);
    } else if (word == "--page") {
      take(i, request.page);
    } else if (word == "--output" || word == "-o") {
      // Both spellings fill one field, so "-o A --output B" is refused as given twice.
      take(i, request.output);
    } else if (word.starts_with("-") && word.size() > 1) {
      // A lone "-" does not reach this and counts as an operand. "--" does, for it has no special
      // meaning here; a program whose name starts with a dash can be given as "./-name".
      throw UsageError("unknown option " + word);
    } else if (!request.program) {
      request.program = word;
    } else if (!request.path) {
      request.path = word;
    } else {
      throw UsageError("too many arguments");
    }
  }
  // Without PROGRAM only "--page NAME" by itself is complete. No path can be set in that case,
  // because the first operand always becomes the program.
  if (!request.program && !(request.page && !request.wiki_dir && !request.output)) {
    throw UsageError("no PROGRAM given");
  }
  // Needed only with PROGRAM, as --page may stand alone without it. Past this test wiki_dir
  // implies page, so the tests below and Run look at wiki_dir alone.
  if (request.program && request.wiki_dir.has_value() != request.page.has_value()) {
    throw UsageError("--wiki-dir and --page go together");
  }
  if (request.path && request.wiki_dir) {
    throw UsageError("give either PAGE_FILE_PATH or --wiki-dir and --page");
  }
  if (request.output && !request.path && !request.wiki_dir) {
    throw UsageError("--output needs a new page file path");
  }
  return request;
}

// Holds the whole file in memory, since the field search and the size check need every byte, and
// closes it before Run may replace the same path.
std::string ReadWhole(const fs::path& path) {
  platform::InputFile file(path, "executable");
  std::string bytes;
  std::vector<char> buffer(1 << 16);
  for (std::size_t n; (n = file.Read(buffer)) > 0;) bytes.append(buffer.data(), n);
  file.Close();
  return bytes;
}

void Warn(std::string_view what) {
  platform::WriteReportLine(kProgramName, "warning: " + platform::EscapeControls(what));
}

// text on standard output: status 0, or 1 when it cannot be written.
int Print(std::string_view text) {
  return platform::WriteText(platform::Stream::kOutput, text) ? 0 : kFailed;
}

// The order keeps the target untouched on refusal: reading, finding the field, checking the path
// and stamping the bytes in memory all come before the replacement is opened.
int Run(const Request& request) {
  if (!request.program) {
    return Print(codepage::PageFileName(*request.page) + "\n");
  }
  const fs::path program = PathFromUtf8(*request.program);
  const std::string name = platform::PathText(program);
  const std::string executable = ReadWhole(program);
  // Runs even when the path is only to be shown, so a damaged or foreign executable is refused
  // there as well.
  const setPageFile::FoundField field = setPageFile::FindPageFileField(executable, name);
  if (!request.path && !request.wiki_dir) {
    return Print(platform::EscapeControls(field.path) + "\n");
  }
  // The rules applied are those of the system that PROGRAM runs on, not of the one running this
  // tool, so a Windows executable can be stamped elsewhere.
  const std::string path =
      request.path ? *request.path
                   : setPageFile::JoinPageFilePath(
                         *request.wiki_dir, codepage::PageFileName(*request.page), field.system);
  const std::optional<std::string> warning = setPageFile::CheckPageFilePath(path, field.system);
  const std::string stamped = setPageFile::WithPageFilePath(executable, field, path);
  // Held back until WithPageFilePath has accepted the path, so that a refused path gives its error
  // without a warning before it.
  if (warning) Warn(*warning);
  const fs::path target = request.output ? PathFromUtf8(*request.output) : program;
  platform::FileReplacement replacement(target);
  replacement.Write(stamped);
  replacement.Commit();
  if (request.output) {
    // A copy runs as the original does.
    std::error_code error;
    // Comes after Commit because the copy must exist by then. Replacing PROGRAM itself skips this
    // step.
    fs::permissions(target, fs::status(program).permissions(), error);
    if (error) {
      throw std::runtime_error(platform::PathMessage(
          "cannot give the permissions of " + name + " to", target, error.message()));
    }
  }
  // The executable is written: a line that cannot be shown changes nothing of that.
  Print(platform::PathText(target) + ": publishes to " + platform::EscapeControls(path) + "\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::FailWritesToClosedPipes();
  try {
    const std::vector<std::string> arguments = platform::Utf8CommandLine(argc, argv).arguments;
    // Recognised only as the sole argument; next to others, Parse rejects it as an unknown option
    // with status 2.
    if (arguments.size() == 1 && arguments[0] == "--help") {
      return Print(std::string(kUsageText) + std::string(kHelp));
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
      return Print("set-page-file " REFRESH_VERSION "\n");
    }
    Request request;
    // Only Parse stands inside this inner try, so status 2 always means that no file has been
    // opened yet.
    try {
      request = Parse(arguments);
    } catch (const UsageError& e) {
      platform::WriteReportLine(kProgramName, platform::EscapeControls(e.what()));
      platform::WriteText(platform::Stream::kError, kUsageText);
      return kUsage;
    }
    platform::RemoveTemporaryFilesOnStop(kProgramName);
    platform::FailWritesBeyondTheFileSizeLimit();
    return Run(request);
  } catch (const std::bad_alloc&) {
    // std::bad_alloc is also a std::exception, so its handler must stand first. Both handlers fall
    // through to the status at the end.
    platform::WriteReportLine(kProgramName, "out of memory");
  } catch (const std::exception& e) {
    platform::WriteReportLine(kProgramName, platform::EscapeControls(e.what()));
  }
  return kFailed;
}
