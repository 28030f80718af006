#pragma once
// Names that Windows opens as another file than the one they say: a part of a path that ends in
// a space or a dot (which Windows drops: "D:\wiki \P.txt" opens "D:\wiki\P.txt"), or that is a
// reserved device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in any case, with or
// without an extension: "D:\wiki\con.txt" opens the console). The rule is portable, so that a
// Linux build of set-page-file checks a path for a Windows executable as Windows would;
// cmake/page_file_path.cmake holds the build's copy of it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// What Windows would change in path (UTF-8; "\" and "/" both separate its parts): the first part
// that it would, and why. Nothing when Windows opens path as written: a drive, the server and
// share of a UNC path, "." and ".." are no trouble, and a path that begins with "\\?\" is taken
// as written whatever it holds. Example: WindowsPathChange("D:\\wiki.\\P.txt") gives
// "its part \"wiki.\" ends in a dot, which Windows drops".
std::optional<std::string> WindowsPathChange(std::string_view path);

// Throws std::runtime_error "ROLE PATH is a path that Windows would change: REASON" when this
// system is Windows and WindowsPathChange finds something in path. Other systems open every
// name as written.
void RequireNameAsWritten(const std::filesystem::path& path, std::string_view role);

}  // namespace platform
