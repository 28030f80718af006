#pragma once
// Reports on standard error, as the system's users read them: UTF-8 on Linux; on Windows,
// written to a console as UTF-16 (WriteConsoleW), which reads right in any console code page,
// and to a file or a pipe in the system's ANSI code page, as Windows console programs write.

#include <string_view>

namespace platform {

// Writes "PROGRAM: TEXT" and a line end to standard error. text is UTF-8 (EscapeControls makes
// it so). It takes no memory from the heap, so that it can report running out of memory, and
// fails silently: a report has nowhere else to go. One implementation per system.
void WriteReportLine(std::string_view program, std::string_view text) noexcept;

}  // namespace platform
