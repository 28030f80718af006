// Code page 932 as Windows converts it: WideCharToMultiByte and MultiByteToWideChar with the code
// page named explicitly (never the ANSI code page of the machine), without best-fit substitutions
// and with invalid input refused rather than replaced.

#include "codepage/cp932_system.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace codepage::cp932_system {
namespace {

constexpr UINT kCodePage = 932;
constexpr char kDefaultCharacter[] = "?";

[[noreturn]] void ThrowSystemError(const char* what, DWORD error) {
  throw std::runtime_error(std::string("cannot use code page 932: ") + what +
                           " failed with system error " + std::to_string(error));
}

}  // namespace

Code Encode(std::u16string_view character) {
  Code code;
  BOOL used_default = FALSE;
  const int length = ::WideCharToMultiByte(
      kCodePage, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t*>(character.data()),
      static_cast<int>(character.size()), code.bytes.data(), static_cast<int>(code.bytes.size()),
      kDefaultCharacter, &used_default);
  if (length <= 0) ThrowSystemError("WideCharToMultiByte", ::GetLastError());
  // The default character stands for a character that the code page cannot hold.
  code.length = used_default ? 0 : static_cast<std::uint8_t>(length);
  return code;
}

Outcome Decode(std::string_view bytes, char16_t& unit) {
  if (bytes.size() == 1 && ::IsDBCSLeadByteEx(kCodePage, static_cast<BYTE>(bytes[0]))) {
    return Outcome::kIncomplete;
  }
  wchar_t units[4];
  const int length = ::MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes.data(),
                                           static_cast<int>(bytes.size()), units, 4);
  if (length == 0) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_NO_UNICODE_TRANSLATION) return Outcome::kInvalid;
    ThrowSystemError("MultiByteToWideChar", error);
  }
  // Two bytes that are two characters (a byte that is no lead byte, then another) are no
  // double-byte character.
  if (length != 1) return Outcome::kInvalid;
  unit = static_cast<char16_t>(units[0]);
  return Outcome::kCharacter;
}

}  // namespace codepage::cp932_system
