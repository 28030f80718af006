#pragma once
// A conversion of code page 932 that does not run on the program's tables, to check them against:
// glibc's iconv under the name "WINDOWS-31J" on Linux. Windows has none, for there every name of
// code page 932 runs on the tables themselves; the Windows tests compare them with
// MultiByteToWideChar and WideCharToMultiByte code by code instead.

#include <optional>
#include <string>
#include <string_view>

#include "platform/charset.h"
#include "tests/support/system.h"

namespace test_support {

inline constexpr bool kHasCp932Reference = !kWindows;

inline constexpr std::string_view kCp932ReferenceName = "WINDOWS-31J";

// The reference's bytes of text; nothing where there is no reference.
inline std::optional<std::string> ReferenceCp932Bytes(std::u16string_view text) {
  if (!kHasCp932Reference) return std::nullopt;
  return platform::EncodeText(text, kCp932ReferenceName);
}

// The reference's text of bytes, invalid bytes as surrogate escapes; nothing where there is no
// reference.
inline std::optional<std::u16string> ReferenceCp932Text(std::string_view bytes) {
  if (!kHasCp932Reference) return std::nullopt;
  return platform::DecodeText(bytes, kCp932ReferenceName, platform::InvalidBytes::kEscape);
}

}  // namespace test_support
