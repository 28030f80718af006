#include "page_refresh/bas_pelorin.h"

#include <exception>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "page_refresh/built_in_values.h"
#include "page_refresh/page_file_path.h"
#include "platform/file_replacement.h"
#include "platform/files/legacy_text_file.h"
#include "platform/page_publisher.h"
#include "platform/path_names.h"
#include "platform/program_dir.h"
#include "platform/run_lock.h"
#include "platform/stop_handling.h"

namespace basPelorin {
namespace {

// Runs one step of the run. A failure in it, an allocation failure included, is reported as
// "STEP: REASON", so that every report says how far the run got.
template <typename Step>
auto RunStep(std::string_view name, Step&& step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    throw std::runtime_error(std::string(name) + ": out of memory");
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(name) + ": " + e.what());
  }
}

std::filesystem::path BesideProgram(std::string_view name) {
  return platform::ProgramDirectory() / name;
}

void WriteOutput(const std::filesystem::path& output_path, std::u16string_view page_text) {
  platform::FileReplacement output(output_path);
  platform::WriteLegacyText(output, page_text);
  output.Commit();
}

}  // namespace

void Main() {
  platform::RemoveTemporaryFilesOnStop(kProgramName);
  platform::FailWritesBeyondTheFileSizeLimit();
  // One run at a time for this program's directory, for the whole run; a second run stops at
  // once. Under the lock, what killed earlier runs left beside the two files goes.
  const platform::RunLock lock(platform::ProgramDirectory(), kProgramName);
  platform::FileReplacement::RemoveLeftovers(BesideProgram(kOutputName));
  platform::FileReplacement::RemoveLeftovers(kPageFilePath);
  // A page file that Windows would take for another, or a page directory that is missing, fails
  // the publication: found before any request is made.
  RunStep("publishing the page", [] {
    platform::RequireNameAsWritten(kPageFilePath, "page file");
    platform::RequirePageDirectory(kPageFilePath);
  });

  const std::u16string page_text = RunStep("reading the template", [] {
    HttpClientSlot slot([] { return platform::CreateHttpClient(kHttpLimits); });
    return RefreshedPageText(BesideProgram(kTemplateName), slot);
  });
  RunStep("writing out.txt", [&] { WriteOutput(BesideProgram(kOutputName), page_text); });
  RunStep("publishing the page", [] {
    platform::CreatePagePublisher()->Publish(BesideProgram(kOutputName), kPageFilePath,
                                             kPublishSourceEncoding, kPublishPageEncoding);
  });
}

}  // namespace basPelorin
