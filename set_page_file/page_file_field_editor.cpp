/*
 * Finds the page file path inside an executable's bytes and makes a copy of those bytes with
 * another path. FindPageFileField comes first: it proves that the file is whole and has exactly
 * one field, and its result tells WithPageFilePath where to write and the path functions whose
 * rules to apply. CheckPageFilePath separates paths that cannot work, which throw, from unusual
 * ones, which return a warning. It all works on strings in memory; reading and writing files is
 * the caller's part.
 */
#include "set_page_file/page_file_field_editor.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "page_refresh/page_file_field.h"
#include "platform/path_names.h"

namespace setPageFile {
namespace {

using basPelorin::kPageFileFieldEnd;
using basPelorin::kPageFileFieldStart;
using basPelorin::kPageFilePathCapacity;
using basPelorin::kProgramMark;

// Being [[noreturn]] lets callers go on as if the test had passed, for example dereferencing
// system or found right after it.
[[noreturn]] void NotOurs(std::string_view name, std::string_view why) {
  throw std::invalid_argument(std::string(name) +
                              " is no refresh-icons executable: " + std::string(why));
}

bool IsSeparator(char c, TargetSystem system) {
  return c == '/' || (system == TargetSystem::kWindows && c == '\\');
}

// Lower-case digits do not count, so a name such as "a5c4.txt" draws the warning in
// CheckPageFilePath.
bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

FoundField FindPageFileField(std::string_view executable, std::string_view name) {
  const std::optional<TargetSystem> system = SystemOf(executable);
  if (!system) NotOurs(name, "not an executable file (neither PE nor ELF)");
  // A field of ours: the program's mark, the start mark, the path's bytes, the end mark.
  constexpr std::size_t kSpan = kPageFileFieldStart.size() + kPageFilePathCapacity;
  std::optional<std::size_t> found;
  // Goes on one byte after each hit, not past the whole mark, so a start mark that overlaps a
  // false hit is still found.
  for (std::size_t at = executable.find(kPageFileFieldStart); at != std::string_view::npos;
       at = executable.find(kPageFileFieldStart, at + 1)) {
    // The start mark alone may turn up elsewhere in the file, so both neighbours must match too.
    // The first test keeps the subtraction from wrapping below zero; the std::min stops at the
    // file's end, since substr throws for a start beyond it.
    if (at >= kProgramMark.size() &&
        executable.substr(at - kProgramMark.size()).starts_with(kProgramMark) &&
        executable.substr(at + std::min(kSpan, executable.size() - at))
            .starts_with(kPageFileFieldEnd)) {
      // With two matches nothing here could tell which one the program reads, so neither is
      // chosen.
      if (found) NotOurs(name, "it holds more than one page file field");
      found = at;
    }
  }
  if (!found) NotOurs(name, "it holds no page file field");
  const std::size_t path_offset = *found + kPageFileFieldStart.size();
  const std::string_view area = executable.substr(path_offset, kPageFilePathCapacity);
  // The path must be non-empty, end in a NUL and be followed by NULs up to the capacity. "/a" and
  // then only NULs passes; "/a", a NUL and "b" does not.
  const std::size_t end = area.find('\0');
  if (end == std::string_view::npos || end == 0 ||
      area.find_first_not_of('\0', end) != std::string_view::npos) {
    NotOurs(name, "its page file field holds no path");
  }
  // The whole program and nothing more: not one cut short, not one with something appended.
  const std::uint64_t described = [&] {
    // Turns the format reader's complaint, such as "its ELF headers are cut short", into a message
    // that names the file.
    try {
      return DescribedSize(executable, *system);
    } catch (const std::invalid_argument& e) {
      NotOurs(name, e.what());
    }
  }();
  if (described != executable.size()) {
    NotOurs(name, "it is " + std::to_string(executable.size()) + " bytes long, but its " +
                      (*system == TargetSystem::kWindows ? "PE" : "ELF") + " headers describe " +
                      std::to_string(described) + " bytes");
  }
  // The offset counts from the start of the file and holds only for these same bytes; the path is
  // a copy and does not depend on them.
  return {*system, path_offset, std::string(area.substr(0, end))};
}

// Takes the bytes by value and returns the changed copy. The length stays the same, so the size
// that the headers describe still matches.
std::string WithPageFilePath(std::string executable, const FoundField& field,
                             std::string_view path) {
  // A NUL inside the path would end it early for whoever reads the field, and FindPageFileField
  // would then refuse the bytes after it.
  if (path.find('\0') != std::string_view::npos) {
    throw std::invalid_argument("the page file path holds a NUL byte");
  }
  if (path.size() > basPelorin::kMaxPageFilePathBytes) {
    throw std::invalid_argument("the page file path is " + std::to_string(path.size()) +
                                " bytes long in UTF-8; the executable holds at most " +
                                std::to_string(basPelorin::kMaxPageFilePathBytes));
  }
  // Clears the full capacity first: writing "/a" over "/srv/x" alone would leave "rv/x" behind it.
  std::fill_n(executable.begin() + static_cast<std::ptrdiff_t>(field.path_offset),
              kPageFilePathCapacity, '\0');
  std::copy(path.begin(), path.end(),
            executable.begin() + static_cast<std::ptrdiff_t>(field.path_offset));
  return executable;
}

std::optional<std::string> CheckPageFilePath(std::string_view path, TargetSystem system) {
  if (system == TargetSystem::kWindows) {
    // The separator after the colon is required: "D:x.txt" is relative to the current directory of
    // drive D, so it is refused.
    const bool drive = path.size() >= 3 &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && IsSeparator(path[2], system);
    // Looks at the first two characters only, and takes "//server" as well as "\\server".
    const bool unc =
        path.size() >= 2 && IsSeparator(path[0], system) && IsSeparator(path[1], system);
    if (!drive && !unc) {
      throw std::invalid_argument("\"" + std::string(path) +
                                  "\" is not an absolute Windows path: give a drive letter or a "
                                  "UNC path, for example D:\\wiki\\wiki\\A5C4A5A4A5C3A5BFA1BC.txt");
    }
    if (const std::optional<std::string> change = platform::WindowsPathChange(path)) {
      throw std::invalid_argument("\"" + std::string(path) +
                                  "\" is a path that Windows would change: " + *change);
    }
  } else if (!path.starts_with('/')) {
    throw std::invalid_argument("\"" + std::string(path) +
                                "\" is not an absolute path: it must begin with \"/\", for "
                                "example /srv/wiki/wiki/A5C4A5A4A5C3A5BFA1BC.txt");
  }
  // Splits off the last two parts by walking back from the end. In "/srv/wiki/wiki/A5C4.txt"
  // name_start stops at 15 and directory_start at 10, so the directory is the 4 characters from
  // 10, "wiki".
  std::size_t name_start = path.size();
  while (name_start > 0 && !IsSeparator(path[name_start - 1], system)) --name_start;
  std::size_t directory_start = name_start == 0 ? 0 : name_start - 1;
  while (directory_start > 0 && !IsSeparator(path[directory_start - 1], system)) {
    --directory_start;
  }
  const std::string_view file_name = path.substr(name_start);
  const std::string_view directory =
      path.substr(directory_start, name_start == 0 ? 0 : name_start - 1 - directory_start);
  // Drops the last four characters, the place of ".txt". The std::min keeps the length from
  // wrapping when the name is shorter than that.
  const std::string_view digits =
      file_name.substr(0, file_name.size() - std::min<std::size_t>(4, file_name.size()));
  // Each byte takes two digits, so "A5C4.txt" passes, while "A5C.txt", with three, and ".txt",
  // with none, get the warning.
  const bool name_ok = file_name.ends_with(".txt") && !digits.empty() && digits.size() % 2 == 0 &&
                       std::all_of(digits.begin(), digits.end(), IsUpperHex);
  if (directory == "wiki" && name_ok) return std::nullopt;
  return "\"" + std::string(path) +
         "\" is not of the wiki's form .../wiki/NAME.txt, where the last directory is named "
         "\"wiki\" and NAME is the page name's EUC-JP bytes as upper-case hexadecimal pairs (for "
         "example A5C4A5A4A5C3A5BFA1BC.txt); --wiki-dir DIR --page NAME computes it";
}

// Adds no "wiki" part of its own: "/srv/wiki/wiki" gives the expected form, "/srv" a path that is
// warned about. An empty directory leaves the bare file name, which CheckPageFilePath refuses as
// not absolute.
std::string JoinPageFilePath(std::string_view directory, std::string_view file_name,
                             TargetSystem system) {
  std::string path(directory);
  if (!path.empty() && !IsSeparator(path.back(), system)) {
    // Follows the style already in use: for Windows, "D:\wiki" is continued with a backslash and
    // "D:/wiki" with a slash.
    path += system == TargetSystem::kWindows && path.find('\\') != std::string::npos ? '\\' : '/';
  }
  return path + std::string(file_name);
}

}  // namespace setPageFile
