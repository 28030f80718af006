#pragma once
// The wiki page file that the run publishes to: a built-in value of the executable, read from its
// page file field (page_file_field.h) when the program runs.

#include <filesystem>
#include <string>

namespace basPelorin {

// The path as the field holds it: UTF-8.
std::string PageFilePathText();

// kPageFilePath stands wherever a path is wanted: it becomes the field's path, converted from
// UTF-8 (on Windows into UTF-16, not through the ANSI code page).
struct BuiltInPageFilePath {
  operator std::filesystem::path() const;  // NOLINT(google-explicit-constructor)
};
inline constexpr BuiltInPageFilePath kPageFilePath{};

}  // namespace basPelorin
