// set-page-file's reading and writing of an executable's page file field, its checks of a page
// file path and its page file names (set_page_file/), on any bytes. The first input byte chooses
// what the rest becomes: the bytes as they stand, or the content of a PE or an ELF file whose
// headers describe it (tests/support/executable_images.h), with or without a page file field
// holding a piece of it; the last piece is a new page file path, and a page name. What holds:
// - FindPageFileField refuses with "NAME is no refresh-icons executable: ..." or finds one field
//   after the program's mark, its path not empty and without a NUL, in a file of the size that
//   its headers describe; a file made with one field is found with that field's path;
// - WithPageFilePath refuses a path with a NUL or too long, and else changes only the field's
//   path bytes, and the field is found again with the new path;
// - CheckPageFilePath refuses only with std::invalid_argument, takes for Windows no path that
//   Windows would change, and takes only paths that begin with "/" elsewhere;
// - PageFileName refuses what is not UTF-8 and else gives upper-case hexadecimal pairs and
//   ".txt"; a name of printable ASCII gives its own bytes in hexadecimal.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "codepage/page_file_name.h"
#include "fuzz/fuzz_check.h"
#include "page_refresh/page_file_field.h"
#include "platform/path_names.h"
#include "set_page_file/page_file_field_editor.h"
#include "tests/support/executable_images.h"
#include "tests/support/hex.h"

namespace {

using setPageFile::TargetSystem;

constexpr std::string_view kRefusal = "X is no refresh-icons executable: ";

bool IsUpperHexName(std::string_view name) {
  if (!name.ends_with(".txt")) return false;
  const std::string_view digits = name.substr(0, name.size() - 4);
  if (digits.empty() || digits.size() % 2 != 0) return false;
  for (const char c : digits) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool IsPrintableAscii(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// "82A0" for the bytes 0x82 0xA0.
std::string Hex(std::string_view bytes) {
  std::string hex = test_support::Hex(bytes);
  std::erase(hex, ' ');
  return hex;
}

// The field that executable holds, or nothing when it is refused as no executable of ours.
std::optional<setPageFile::FoundField> Found(std::string_view executable) {
  try {
    return setPageFile::FindPageFileField(executable, "X");
  } catch (const std::invalid_argument& e) {
    FUZZ_CHECK(std::string_view(e.what()).starts_with(kRefusal));
    return std::nullopt;
  }
}

void CheckField(std::string_view executable, const setPageFile::FoundField& field) {
  using basPelorin::kPageFileFieldStart;
  using basPelorin::kProgramMark;
  const std::size_t start = field.path_offset - kPageFileFieldStart.size();
  FUZZ_CHECK(field.path_offset >= kPageFileFieldStart.size() + kProgramMark.size());
  FUZZ_CHECK(executable.substr(start).starts_with(kPageFileFieldStart));
  FUZZ_CHECK(executable.substr(start - kProgramMark.size()).starts_with(kProgramMark));
  FUZZ_CHECK(!field.path.empty() && field.path.size() <= basPelorin::kMaxPageFilePathBytes);
  FUZZ_CHECK(field.path.find('\0') == std::string::npos);
  FUZZ_CHECK(executable.substr(field.path_offset, field.path.size()) == field.path);
  FUZZ_CHECK(setPageFile::DescribedSize(executable, field.system) == executable.size());
}

void CheckRewrite(const std::string& executable, const setPageFile::FoundField& field,
                  const std::string& path) {
  std::string stamped;
  try {
    stamped = setPageFile::WithPageFilePath(executable, field, path);
  } catch (const std::invalid_argument&) {
    FUZZ_CHECK(path.find('\0') != std::string::npos ||
               path.size() > basPelorin::kMaxPageFilePathBytes);
    return;
  }
  FUZZ_CHECK(stamped.size() == executable.size());
  const std::size_t end = field.path_offset + basPelorin::kPageFilePathCapacity;
  FUZZ_CHECK(stamped.substr(0, field.path_offset) == executable.substr(0, field.path_offset));
  FUZZ_CHECK(stamped.substr(end) == executable.substr(end));
  // A path that holds marks of its own may make a second field; any other is found again.
  if (path.empty() || path.find(basPelorin::kPageFileFieldStart) != std::string::npos) return;
  const std::optional<setPageFile::FoundField> again = Found(stamped);
  FUZZ_CHECK(again && again->path == path && again->path_offset == field.path_offset);
}

void CheckPath(const std::string& path) {
  for (const TargetSystem system : {TargetSystem::kWindows, TargetSystem::kPosix}) {
    try {
      setPageFile::CheckPageFilePath(path, system);
    } catch (const std::invalid_argument&) {
      continue;
    }
    if (system == TargetSystem::kWindows) {
      FUZZ_CHECK(!platform::WindowsPathChange(path));
    } else {
      FUZZ_CHECK(path.starts_with('/'));
    }
  }
}

void CheckPageName(const std::string& page_name) {
  std::string name;
  try {
    name = codepage::PageFileName(page_name);
  } catch (const std::invalid_argument&) {
    FUZZ_CHECK(page_name.empty() || !IsPrintableAscii(page_name));
    return;
  }
  FUZZ_CHECK(IsUpperHexName(name));
  if (IsPrintableAscii(page_name)) FUZZ_CHECK(name == Hex(page_name) + ".txt");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t choice = data[0];
  const std::string_view rest = fuzz::AsBytes(data + 1, size - 1);
  // The rest: the content, a line feed, and the new page file path (a page name too).
  const std::size_t split = rest.rfind('\n');
  const std::string content(rest.substr(0, split == std::string_view::npos ? rest.size() : split));
  const std::string path(split == std::string_view::npos ? "" : rest.substr(split + 1));

  std::string executable = content;
  std::optional<std::string> made_with;  // the path of the one field that the file was made with
  const bool with_field = (choice & 4) != 0 && !content.empty() &&
                          content.size() <= basPelorin::kMaxPageFilePathBytes &&
                          content.find('\0') == std::string::npos;
  const std::string body =
      with_field ? "head" + test_support::PageFileField(content) + "tail" : content;
  const unsigned format = choice & 3;  // 1: PE, 2: ELF, else the bytes as they stand
  if (format == 1) executable = test_support::PeImage(body);
  if (format == 2) executable = test_support::ElfImage(body);
  if (with_field && (format == 1 || format == 2) &&
      content.find(basPelorin::kPageFileFieldStart) == std::string::npos) {
    made_with = content;
  }

  const std::optional<setPageFile::FoundField> field = Found(executable);
  if (made_with) FUZZ_CHECK(field && field->path == *made_with);
  if (field) {
    CheckField(executable, *field);
    CheckRewrite(executable, *field, path);
  }
  CheckPath(path);
  CheckPageName(path);
  return 0;
}
