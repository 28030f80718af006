#include "page_refresh/refresh_run.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "page_refresh/built_in_values.h"
#include "page_refresh/dry_run_report.h"
#include "page_refresh/page_file_path.h"
#include "page_refresh/run_step.h"
#include "platform/file_replacement.h"
#include "platform/files/legacy_text_writer.h"
#include "platform/messages.h"
#include "platform/path_names.h"
#include "platform/program_dir.h"
#include "platform/run_lock.h"
#include "platform/stop_handling.h"

namespace basPelorin {
namespace {

std::filesystem::path BesideProgram(std::string_view name) {
  return platform::ProgramDirectory() / name;
}

// Throws std::runtime_error "DIRECTORY does not exist" (or "is not a directory") when the
// directory that is to hold page_file is missing, so that a deployment mistake is found before
// anything else happens.
void RequirePageDirectory(const std::filesystem::path& page_file) {
  const std::filesystem::path directory =
      page_file.has_parent_path() ? page_file.parent_path() : std::filesystem::path(".");
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(directory, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    throw std::runtime_error(platform::PathText(directory) + " does not exist");
  }
  if (error)
    throw std::runtime_error(platform::PathMessage("cannot use", directory, error.message()));
  if (status.type() != std::filesystem::file_type::directory) {
    throw std::runtime_error(platform::PathText(directory) + " is not a directory");
  }
}

void WriteOutput(const std::filesystem::path& output_path, std::u16string_view page_text) {
  platform::FileReplacement output(output_path);
  platform::WriteLegacyText(output, page_text);
  output.Commit();
}

}  // namespace

void Main(RunKind kind) {
  platform::RemoveTemporaryFilesOnStop(kProgramName);
  platform::FailWritesBeyondTheFileSizeLimit();
  // One run at a time for this program's directory, for the whole run; a second run stops at
  // once. Under the lock, what killed earlier runs left beside the two files goes (a dry run
  // changes nothing, and leaves them).
  const platform::RunLock lock(platform::ProgramDirectory(), kProgramName);
  // The page file's path and its directory are checked here, once: a path that Windows would
  // take for another file, or a missing directory, is found before any request.
  RunStep("checking the page file path",
          [] { platform::RequireNameAsWritten(kPageFilePath, "page file"); });
  RunStep("checking the page directory", [] { RequirePageDirectory(kPageFilePath); });
  if (kind == RunKind::kPublish) {
    platform::FileReplacement::RemoveLeftovers(BesideProgram(kOutputName));
    platform::FileReplacement::RemoveLeftovers(kPageFilePath);
    // So is a file that the run could not replace: no regular file, or one whose owner and group
    // its replacement could not be given. The check makes a replacement and throws it away,
    // which a dry run, writing nothing, leaves out.
    RunStep("checking out.txt",
            [] { platform::FileReplacement::Check(BesideProgram(kOutputName)); });
    RunStep("checking the page file", [] { platform::FileReplacement::Check(kPageFilePath); });
  }

  DryRunReport report;
  MarkerLineObserver observe;
  if (kind == RunKind::kDryRun) {
    observe = [&report](std::int64_t number, const MarkerLineResult& result) {
      report.Add(number, result);
    };
  }
  const std::u16string page_text = RunStep("reading the template", [&] {
    HttpClientSlot slot([] { return platform::CreateHttpClient(kHttpLimits); });
    return RefreshedPageText(BesideProgram(kTemplateName), slot, observe);
  });
  if (kind == RunKind::kDryRun) {
    RunStep("writing the dry run's report", [&] { report.Finish(); });
    return;
  }
  RunStep("writing out.txt", [&] { WriteOutput(BesideProgram(kOutputName), page_text); });
  RunStep("publishing the page", [] {
    publish::CreatePagePublisher()->Publish(BesideProgram(kOutputName), kPageFilePath,
                                            kPublishSourceEncoding, kPublishPageEncoding);
  });
}

}  // namespace basPelorin
