// Standard output and error: UTF-16 to a console, the ANSI code page to a file or a pipe, and
// CR LF line ends on both.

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

bool WriteBytes(HANDLE handle, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(handle, data, static_cast<DWORD>(size), &written, nullptr) || written == 0) {
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool WriteUnits(HANDLE console, const wchar_t* units, std::size_t count) {
  while (count > 0) {
    DWORD written = 0;
    if (!::WriteConsoleW(console, units, static_cast<DWORD>(count), &written, nullptr) ||
        written == 0) {
      return false;
    }
    units += written;
    count -= written;
  }
  return true;
}

// Writes text (UTF-8, no line end in it) to handle: as UTF-16 to a console, else in the ANSI
// code page.
bool WriteLineText(HANDLE handle, bool console, std::string_view text) {
  std::array<wchar_t, kPieceBytes> wide{};
  std::array<char, kPieceBytes * 2> ansi{};
  while (!text.empty()) {
    const std::size_t end = PieceEnd(text);
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(end),
                                            wide.data(), static_cast<int>(wide.size()));
    text.remove_prefix(end);
    if (units <= 0) return false;
    if (console) {
      if (!WriteUnits(handle, wide.data(), static_cast<std::size_t>(units))) return false;
      continue;
    }
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), units, ansi.data(),
                                            static_cast<int>(ansi.size()), nullptr, nullptr);
    if (bytes <= 0 || !WriteBytes(handle, ansi.data(), static_cast<std::size_t>(bytes))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool WriteText(Stream stream, std::string_view text) noexcept {
  const HANDLE handle =
      ::GetStdHandle(stream == Stream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  const bool console = ::GetConsoleMode(handle, &mode) != 0;
  while (!text.empty()) {
    const std::size_t line_end = text.find('\n');
    if (!WriteLineText(handle, console, text.substr(0, line_end))) return false;
    if (line_end == text.npos) break;
    if (!WriteLineText(handle, console, "\r\n")) return false;
    text.remove_prefix(line_end + 1);
  }
  return true;
}

}  // namespace platform
