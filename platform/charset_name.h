#pragma once
// Charset names as servers and systems spell them: "Shift_JIS", "shift-jis", "SHIFTJIS".

#include <cstddef>
#include <string_view>

namespace platform {

// Whether name is the charset spelled `canonical` (upper case, without "-" and "_"), ignoring
// case, "-" and "_" in name. Example: CharsetNameIs("euc-jp-ms", "EUCJPMS") holds.
constexpr bool CharsetNameIs(std::string_view name, std::string_view canonical) {
  std::size_t k = 0;
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (k == canonical.size() || canonical[k] != upper) return false;
    ++k;
  }
  return k == canonical.size();
}

// The code page 932 charset, whose conversions run on the tables of platform/codepage.h.
constexpr bool IsCp932Name(std::string_view name) { return CharsetNameIs(name, "CP932"); }

}  // namespace platform
