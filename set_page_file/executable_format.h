#pragma once
// The two executable formats of refresh-icons, read only as far as set-page-file needs: which
// system an executable runs on, and how long its headers say the file is, so that a file cut
// short or with bytes appended is no executable of ours. No file access.

#include <cstdint>
#include <optional>
#include <string_view>

namespace setPageFile {

// The system an executable runs on, from its format: a PE file (Windows) or an ELF file.
enum class TargetSystem { kWindows, kPosix };

// The system of the format that executable begins with ("MZ": PE, "\x7F" "ELF": ELF); nothing
// for another file.
std::optional<TargetSystem> SystemOf(std::string_view executable);

// The size of the file that the headers of executable (of system's format) describe: the end of
// the last of its headers, header tables, segments, sections and, for PE, its symbol and string
// tables and its certificate table. Example: an ELF file whose section header table of 30
// entries of 64 bytes begins at byte 20,000 and ends it is 21,920 bytes long. Throws
// std::invalid_argument "its ELF headers are cut short" (or PE) when the file is too short to
// hold them, or "its PE headers are not well formed" when they are no headers of that format.
std::uint64_t DescribedSize(std::string_view executable, TargetSystem system);

}  // namespace setPageFile
