// Reports on standard error: UTF-16 to a console, the ANSI code page to a file or a pipe.

#include "platform/console.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <array>
#include <cstddef>

namespace platform {
namespace {

// The UTF-8 bytes converted at a time, on the stack: a piece ends where a character begins.
constexpr std::size_t kPieceBytes = 1024;

constexpr bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where a piece of at most kPieceBytes of text ends, before a character that it would cut.
std::size_t PieceEnd(std::string_view text) {
  if (text.size() <= kPieceBytes) return text.size();
  std::size_t end = kPieceBytes;
  while (end > 0 && IsContinuation(text[end])) --end;
  return end == 0 ? kPieceBytes : end;
}

void WriteBytes(HANDLE handle, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(handle, data, static_cast<DWORD>(size), &written, nullptr) || written == 0) {
      return;
    }
    data += written;
    size -= written;
  }
}

// Writes text (UTF-8) to handle: as UTF-16 to a console, else in the ANSI code page.
void WriteText(HANDLE handle, bool console, std::string_view text) {
  std::array<wchar_t, kPieceBytes> wide{};
  std::array<char, kPieceBytes * 2> ansi{};
  while (!text.empty()) {
    const std::size_t end = PieceEnd(text);
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(end),
                                            wide.data(), static_cast<int>(wide.size()));
    text.remove_prefix(end);
    if (units <= 0) continue;
    if (console) {
      DWORD written = 0;
      ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(units), &written, nullptr);
      continue;
    }
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), units, ansi.data(),
                                            static_cast<int>(ansi.size()), nullptr, nullptr);
    if (bytes > 0) WriteBytes(handle, ansi.data(), static_cast<std::size_t>(bytes));
  }
}

}  // namespace

void WriteReportLine(std::string_view program, std::string_view text) noexcept {
  const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  const bool console = ::GetConsoleMode(handle, &mode) != 0;
  WriteText(handle, console, program);
  WriteText(handle, console, ": ");
  WriteText(handle, console, text);
  WriteText(handle, console, "\r\n");
}

}  // namespace platform
