// The page text: the template's lines through the icon link resolution.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "codepage/memory.h"
#include "page_refresh/bas_pelorin.h"
#include "page_refresh/built_in_values.h"
#include "platform/files/legacy_text_file.h"
#include "platform/text/find.h"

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

std::u16string RefreshedPageText(const std::filesystem::path& template_path, HttpClientSlot& slot) {
  platform::LegacyLineReader reader(template_path);
  RequireTemplateSize(template_path, reader.SizeHint());
  std::u16string page_text;
  // One character per template byte, or fewer, when the lines end in CR LF: the text grows
  // at most once more for a template of lone CRs.
  codepage::ReserveTextBuffer(page_text, reader.SizeHint() + kLineEnd.size());
  std::size_t growth_left = kMaxPageTextGrowthUnits;
  std::int64_t line_number = 0;
  for (std::size_t start = 0; reader.AppendLine(page_text); start = page_text.size()) {
    ++line_number;
    if (platform::FindText(std::u16string_view(page_text).substr(start), kMarker) !=
        std::u16string_view::npos) {
      const std::u16string line = page_text.substr(start);
      page_text.resize(start);
      // Adds where the failing line stands; the run still ends here.
      const auto where = [&] {
        return template_path.string() + " line " + std::to_string(line_number) + ": ";
      };
      try {
        const std::u16string resolved = ResolveIconLine(line, slot, growth_left);
        if (resolved.size() > line.size()) growth_left -= resolved.size() - line.size();
        page_text += resolved;
      } catch (const std::bad_alloc&) {
        throw std::runtime_error(where() + "out of memory");
      } catch (const std::exception& e) {
        throw std::runtime_error(where() + e.what());
      }
    }
    page_text += kLineEnd;
  }
  reader.Close();
  return page_text;
}

}  // namespace basPelorin
