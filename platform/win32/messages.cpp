// The system's reasons on Windows: the error code in the project's own words, with the system's
// text for the codes that have no words here.

#include "platform/messages.h"

#include <windows.h>

#include <array>
#include <string>
#include <string_view>

namespace platform {
namespace {

// Turns a Windows error code into one line of text that starts with the number. SystemErrorReason
// looks the code up in a fixed table first and asks Windows for its message only when no row
// matches, so the listed codes read the same whatever the system's language.
struct Reason {
  DWORD code;
  std::string_view words;
};

// The count must match the rows: a spare element would have code 0 and no words, and error 0 would
// then read "system error 0 ()".
constexpr std::array<Reason, 17> kReasons{{
    {ERROR_FILE_NOT_FOUND, "file not found"},
    {ERROR_PATH_NOT_FOUND, "path not found"},
    {ERROR_ACCESS_DENIED, "access denied"},
    {ERROR_INVALID_HANDLE, "invalid handle"},
    {ERROR_NOT_ENOUGH_MEMORY, "not enough memory"},
    {ERROR_WRITE_PROTECT, "the medium is write-protected"},
    {ERROR_SHARING_VIOLATION, "the file is in use by another program"},
    {ERROR_LOCK_VIOLATION, "part of the file is locked by another program"},
    {ERROR_HANDLE_DISK_FULL, "the disk is full"},
    {ERROR_FILE_EXISTS, "the file exists"},
    {ERROR_INVALID_PARAMETER, "invalid parameter"},
    {ERROR_DISK_FULL, "the disk is full"},
    {ERROR_INVALID_NAME, "invalid file name"},
    {ERROR_ALREADY_EXISTS, "the file exists"},
    {ERROR_FILENAME_EXCED_RANGE, "the file name is too long"},
    {ERROR_DIRECTORY, "not a directory"},
    {ERROR_NO_UNICODE_TRANSLATION, "no character for the bytes"},
}};

// The system's own text for code, in UTF-8 without the line end; empty when it has none.
std::string SystemText(DWORD code) {
  wchar_t* buffer = nullptr;
  // Inserts are ignored because no arguments are passed for placeholders such as %1. Windows
  // allocates the buffer, which has to go back through LocalFree once the text is copied.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length != 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.pop_back();
  }
  if (text.empty()) return {};
  // The first call only measures and the second fills a string of that size. As the length is
  // passed explicitly, no terminator is counted.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                          nullptr, nullptr);
  }
  return utf8;
}

}  // namespace

std::string SystemErrorReason(int code) {
  // The number is printed unsigned: -1 becomes 4294967295.
  const auto error = static_cast<DWORD>(code);
  std::string reason = "system error " + std::to_string(error);
  for (const Reason& known : kReasons) {
    // Code 2 gives "system error 2 (file not found)"; a code without a row gets a colon and the
    // system's text instead, or the bare number.
    if (known.code == error) return reason + " (" + std::string(known.words) + ")";
  }
  const std::string text = SystemText(error);
  if (!text.empty()) reason += ": " + text;
  return reason;
}

}  // namespace platform
