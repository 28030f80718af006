#pragma once
// Where an executable of refresh-icons keeps its page file path: a field of fixed size between two
// marks, in the executable's initialised data. The build fills it (page_file_path.cpp);
// set-page-file finds it by its marks and writes another path into it, so that a deployment can
// choose its page without a build. The program reads the field when it runs.

#include <cstddef>
#include <string_view>

namespace basPelorin {

// The marks that frame the field. Each appears in an executable of ours once, in the field.
inline constexpr std::string_view kPageFileFieldStart = "<refresh-icons page file path 1>";
inline constexpr std::string_view kPageFileFieldEnd = "</refresh-icons page file path 1>";
// The mark of the program, right before the field: set-page-file writes only into a field that
// follows it, never into one that another file holds.
inline constexpr std::string_view kProgramMark = "<refresh-icons executable>";

// Bytes for the path: its UTF-8 bytes and at least one NUL after them (NULs fill the rest).
inline constexpr std::size_t kPageFilePathCapacity = 4096;
// The longest path the field holds, in UTF-8 bytes.
inline constexpr std::size_t kMaxPageFilePathBytes = kPageFilePathCapacity - 1;

struct PageFileField {
  char program[kProgramMark.size()];
  char start[kPageFileFieldStart.size()];
  char path[kPageFilePathCapacity];
  char end[kPageFileFieldEnd.size()];
};
static_assert(sizeof(PageFileField) == kProgramMark.size() + kPageFileFieldStart.size() +
                                           kPageFilePathCapacity + kPageFileFieldEnd.size());

}  // namespace basPelorin
