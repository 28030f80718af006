#include "page_refresh/bas_pelorin.h"

#include <cstdint>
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
#include "platform/memory.h"
#include "platform/page_publisher.h"
#include "platform/program_dir.h"
#include "platform/run_lock.h"
#include "platform/stop_handling.h"
#include "platform/text/find.h"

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

void RequireTemplateSize(const std::filesystem::path& template_path, std::uintmax_t bytes) {
  if (bytes > kMaxTemplateBytes) {
    throw std::runtime_error(template_path.string() + " is " + std::to_string(bytes) +
                             " bytes long; a template may have at most " +
                             std::to_string(kMaxTemplateBytes));
  }
}

// The template, line by line, through the icon link resolution, each line followed by CR LF.
// Each line goes straight into the page text; only a marker line is copied, to be resolved.
std::u16string RefreshedPageText(const std::filesystem::path& template_path) {
  platform::LegacyLineReader reader(template_path);
  RequireTemplateSize(template_path, reader.SizeHint());
  std::u16string page_text;
  // One character per template byte, or fewer, when the lines end in CR LF: the text grows
  // at most once more for a template of lone CRs.
  platform::ReserveTextBuffer(page_text, reader.SizeHint() + kLineEnd.size());
  HttpClientSlot slot([] { return platform::CreateHttpClient(kHttpLimits); });
  std::int64_t line_number = 0;
  for (std::size_t start = 0; reader.AppendLine(page_text); start = page_text.size()) {
    ++line_number;
    if (platform::FindText(std::u16string_view(page_text).substr(start), kMarker) !=
        std::u16string_view::npos) {
      const std::u16string line = page_text.substr(start);
      page_text.resize(start);
      try {
        page_text += ResolveIconLine(line, slot);
      } catch (const std::exception& e) {
        // Adds where the failing line stands; the run still ends here.
        throw std::runtime_error(template_path.string() + " line " + std::to_string(line_number) +
                                 ": " + e.what());
      }
    }
    page_text += kLineEnd;
  }
  reader.Close();
  return page_text;
}

void WriteOutput(const std::filesystem::path& output_path, std::u16string_view page_text) {
  platform::FileReplacement output(output_path);
  platform::WriteLegacyText(output, page_text);
  output.Commit();
}

}  // namespace

void Main() {
  platform::RemoveTemporaryFilesOnStop(kProgramName);
  // One run at a time for this program's directory, for the whole run; a second run stops at
  // once. Under the lock, what killed earlier runs left beside the two files goes.
  const platform::RunLock lock(platform::ProgramDirectory(), kProgramName);
  platform::FileReplacement::RemoveLeftovers(BesideProgram(kOutputName));
  platform::FileReplacement::RemoveLeftovers(kPageFilePath);

  const std::u16string page_text = RunStep(
      "reading the template", [] { return RefreshedPageText(BesideProgram(kTemplateName)); });
  RunStep("writing out.txt", [&] { WriteOutput(BesideProgram(kOutputName), page_text); });
  RunStep("publishing the page", [] {
    platform::CreatePagePublisher()->Publish(BesideProgram(kOutputName), kPageFilePath,
                                             kPublishSourceEncoding, kPublishPageEncoding);
  });
}

}  // namespace basPelorin
