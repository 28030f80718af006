#pragma once
// What the programs write on standard output and standard error, as the system's users read it:
// UTF-8 with LF line ends on Linux. On Windows, lines end in CR LF, and the text goes to a
// console as UTF-16 (WriteConsoleW), which reads right in any console code page, and to a file
// or a pipe in the system's ANSI code page, as Windows console programs write.
//
// Example: WriteText(Stream::kOutput, "page file: D:\\<katakana>\\wiki\\X.txt\n") shows the
// katakana on a Japanese console and writes their code page 932 bytes and CR LF to a file.

#include <string_view>

namespace platform {

enum class Stream { kOutput, kError };

// Writes text (UTF-8, each line ending in "\n") to stream. It takes no memory from the heap, so
// that it can report running out of memory. Returns false when the stream did not take all of
// it. One implementation per system.
bool WriteText(Stream stream, std::string_view text) noexcept;

// Writes "PROGRAM: TEXT" and a line end to standard error. text is one line (EscapeControls
// makes it so). It fails silently: a report has nowhere else to go.
inline void WriteReportLine(std::string_view program, std::string_view text) noexcept {
  static_cast<void>(WriteText(Stream::kError, program) && WriteText(Stream::kError, ": ") &&
                    WriteText(Stream::kError, text) && WriteText(Stream::kError, "\n"));
}

}  // namespace platform
