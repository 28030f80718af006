#pragma once
// The page file field of a refresh-icons executable (page_refresh/page_file_field.h), found in the
// executable's bytes and rewritten there, and the checks of a page file path for the system the
// executable runs on. No file access: set-page-file's main reads and writes the files.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "set_page_file/executable_format.h"

namespace setPageFile {

struct FoundField {
  TargetSystem system;
  std::size_t path_offset;  // where the path's bytes begin in the executable
  std::string path;         // the path that the field holds, UTF-8
};

// The one page file field in the bytes of an executable of refresh-icons: after the program's
// mark, and in a file whose size is the one its headers describe. Throws std::invalid_argument
// "NAME is no refresh-icons executable: ..." when the bytes are not an executable, hold no
// field, hold more than one, hold a field that is not well formed, or are more or fewer than
// the headers describe (a program cut short, or another file with the program appended).
FoundField FindPageFileField(std::string_view executable, std::string_view name);

// The executable's bytes with path in the field found there, every other byte as it was. Throws
// std::invalid_argument when path does not fit the field (or holds a NUL byte).
std::string WithPageFilePath(std::string executable, const FoundField& field,
                             std::string_view path);

// Throws std::invalid_argument when path is not absolute on system (a drive letter and a
// separator, or a UNC path, on Windows; a leading "/" elsewhere), or when Windows would change it
// (platform/path_names.h) on Windows. Returns a warning when it is not
// of the wiki's form: the last directory "wiki", the file name upper-case hexadecimal pairs and
// ".txt".
std::optional<std::string> CheckPageFilePath(std::string_view path, TargetSystem system);

// The page file path of file_name in directory, with the separator that the directory's text
// uses on that system ("\" on Windows when it holds one, "/" otherwise), none when it ends in one.
std::string JoinPageFilePath(std::string_view directory, std::string_view file_name,
                             TargetSystem system);

}  // namespace setPageFile
