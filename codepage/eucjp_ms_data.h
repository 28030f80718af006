#pragma once
// The project's EUC-JP-MS and code page 932 data (codepage/eucjp_ms.txt, from glibc's iconv) as
// C++ arrays: the build writes the initialisers from the data file (codepage/eucjp_ms.cmake).
// The tables of the EUC-JP transcoder and the page file names are made from these, and from
// nothing else.

#include <array>
#include <cstddef>
#include <cstdint>

namespace codepage::eucjp_ms_data {

// A character that EUC-JP-MS holds: its code point and its 1 to 3 bytes, first byte highest.
struct Character {
  std::uint32_t code;
  std::uint32_t eucjp;
};

// Every character that EUC-JP-MS holds from U+0001 on, in ascending order of code point.
inline constexpr Character kCharacters[] = {
#include "codepage/eucjp_ms_characters.inc"
};

// The lead bytes of code page 932, in ascending order.
inline constexpr std::uint8_t kCp932LeadBytes[] = {
#include "codepage/cp932_lead_bytes.inc"
};

// A code of code page 932 (a byte, or lead byte * 256 + trail byte) and the character it
// decodes to.
struct Cp932Code {
  std::uint16_t bytes;
  std::uint16_t code;
};

// Every valid code of code page 932, in ascending order of bytes. A byte that is neither a code
// nor a lead byte is invalid.
inline constexpr Cp932Code kCp932Codes[] = {
#include "codepage/cp932_codes.inc"
};

constexpr bool CharactersAscend() {
  for (std::size_t i = 1; i < std::size(kCharacters); ++i) {
    if (kCharacters[i - 1].code >= kCharacters[i].code) return false;
  }
  return true;
}
static_assert(CharactersAscend(), "the characters must be in ascending order of code point");

// The EUC-JP-MS bytes of the character code, first byte highest; 0 when it has none.
constexpr std::uint32_t EucJpMsOf(std::uint32_t code) {
  std::size_t low = 0;
  std::size_t high = std::size(kCharacters);
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (kCharacters[mid].code < code) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low < std::size(kCharacters) && kCharacters[low].code == code ? kCharacters[low].eucjp : 0;
}

}  // namespace codepage::eucjp_ms_data
