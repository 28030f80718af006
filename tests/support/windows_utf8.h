#pragma once
// UTF-8 and the UTF-16 of the Windows wide-character calls, both ways, for the Windows test
// helpers (Windows only). Example: WideFromUtf8("\xE3\x81\x82") == L"\u3042".

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace test_support {

inline std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// text in code_page (CP_UTF8, or CP_ACP for the ANSI code page).
inline std::string NarrowFromWide(std::wstring_view text, UINT code_page) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                        size, nullptr, nullptr);
  return bytes;
}

inline std::string Utf8FromWide(std::wstring_view text) { return NarrowFromWide(text, CP_UTF8); }

}  // namespace test_support
