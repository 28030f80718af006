// The page text: the template's lines through the icon link resolution.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "codepage/memory.h"
#include "page_refresh/built_in_values.h"
#include "page_refresh/refresh_run.h"
#include "page_refresh/run_step.h"
#include "page_refresh/template_reader.h"

namespace basPelorin {
namespace {

void RequireTemplateSize(const std::filesystem::path& template_path, std::uintmax_t bytes) {
  if (bytes > kMaxTemplateBytes) {
    throw std::runtime_error(template_path.string() + " is " + std::to_string(bytes) +
                             " bytes long; a template may have at most " +
                             std::to_string(kMaxTemplateBytes));
  }
}

}  // namespace

std::u16string RefreshedPageText(const std::filesystem::path& template_path, HttpClientSlot& slot,
                                 const MarkerLineObserver& observe) {
  TemplateReader reader(template_path);
  RequireTemplateSize(template_path, reader.SizeHint());
  std::u16string page_text;
  // One character per template byte, or fewer, when the lines end in CR LF: the text grows
  // at most once more for a template of lone CRs.
  codepage::ReserveTextBuffer(page_text, reader.SizeHint() + kLineEnd.size());
  std::size_t growth_left = kMaxPageTextGrowthUnits;
  std::int64_t line_number = 0;
  for (std::size_t start = 0; reader.AppendLine(page_text); start = page_text.size()) {
    ++line_number;
    const std::size_t marker_at = FindMarker(std::u16string_view(page_text).substr(start));
    if (marker_at != std::u16string_view::npos) {
      const std::u16string line = page_text.substr(start);
      page_text.resize(start);
      // The run still ends here, with a report that names the line.
      RunStep("resolving line " + std::to_string(line_number) + " of " + template_path.string(),
              [&] {
                const ResolvedLine resolved = ResolveMarkerLine(line, marker_at, slot, growth_left);
                if (resolved.text.size() > line.size()) {
                  growth_left -= resolved.text.size() - line.size();
                }
                page_text += resolved.text;
                if (observe) observe(line_number, *resolved.marker);
              });
    }
    page_text += kLineEnd;
  }
  reader.Close();
  return page_text;
}

}  // namespace basPelorin
