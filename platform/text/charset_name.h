#pragma once
// Charset names as servers and systems spell them: "Shift_JIS", "shift-jis", "SHIFTJIS".

#include <cstddef>
#include <string_view>

namespace platform {

constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a and b are spelled alike but for case. Example: "shift_jis" and "Shift_JIS".
constexpr bool SameSpelling(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (AsciiUpper(a[k]) != AsciiUpper(b[k])) return false;
  }
  return true;
}

// Whether a and b name the same charset as the systems compare names: ignoring case, "-" and
// "_". Example: "euc-jp-ms" and "EUCJPMS".
constexpr bool SameCharsetName(std::string_view a, std::string_view b) {
  const auto skip = [](std::string_view s, std::size_t i) {
    while (i < s.size() && (s[i] == '-' || s[i] == '_')) ++i;
    return i;
  };
  std::size_t i = skip(a, 0);
  std::size_t k = skip(b, 0);
  while (i < a.size() && k < b.size()) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[k])) return false;
    i = skip(a, i + 1);
    k = skip(b, k + 1);
  }
  return i == a.size() && k == b.size();
}

}  // namespace platform
