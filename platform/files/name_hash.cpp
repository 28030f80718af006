/*
 * Folds a text of any length into a fixed 16-digit name, one code unit at a time.
 */
#include "platform/files/name_hash.h"

#include <cstdint>

namespace platform {

std::wstring NameHash(std::wstring_view text) {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (const wchar_t c : text) {
    hash ^= static_cast<std::uint16_t>(c);
    hash *= 0x100000001b3;
  }
  std::wstring hex(16, L'0');
  // The shift goes from 60 down to 0, so the highest digit comes first and leading zeros stay.
  for (int i = 0; i < 16; ++i) hex[i] = L"0123456789abcdef"[(hash >> (60 - 4 * i)) & 0xf];
  return hex;
}

}  // namespace platform
