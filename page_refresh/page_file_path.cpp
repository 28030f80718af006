#include "page_refresh/page_file_path.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "page_refresh/page_file_field.h"

namespace basPelorin {
namespace {

// kConfiguredPageFilePath: the path that the build was given (CMake's PAGE_FILE_PATH), generated
// as escaped bytes.
#include "page_file_path_value.inc"

static_assert(!kConfiguredPageFilePath.empty(), "the page file path is empty");
static_assert(kConfiguredPageFilePath.size() <= kMaxPageFilePathBytes,
              "the page file path does not fit the page file field");
static_assert(kConfiguredPageFilePath.find('\0') == std::string_view::npos);

constexpr PageFileField FilledField(std::string_view path) {
  PageFileField field{};
  std::copy(kProgramMark.begin(), kProgramMark.end(), field.program);
  std::copy(kPageFileFieldStart.begin(), kPageFileFieldStart.end(), field.start);
  std::copy(path.begin(), path.end(), field.path);
  std::copy(kPageFileFieldEnd.begin(), kPageFileFieldEnd.end(), field.end);
  return field;
}

// Volatile: every read goes to the bytes in the executable, never to a value the compiler kept
// from the initialiser, so a path that set-page-file wrote is the one the program uses. "used"
// keeps the field in the executable whatever the optimiser and the linker make of the rest.
[[gnu::used]] constinit const volatile PageFileField kField = FilledField(kConfiguredPageFilePath);

}  // namespace

std::string PageFilePathText() {
  std::string path;
  for (std::size_t i = 0; i < kPageFilePathCapacity && kField.path[i] != '\0'; ++i) {
    path += kField.path[i];
  }
  return path;
}

BuiltInPageFilePath::operator std::filesystem::path() const {
  const std::string text = PageFilePathText();
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace basPelorin
