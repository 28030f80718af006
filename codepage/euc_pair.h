#pragma once
// The EUC-JP bytes of a code page 932 double-byte character by the row and cell arithmetic of
// Shift_JIS, with no table: what the URL codec's EUC-JP encoder writes. It agrees with EUC-JP-MS
// (codepage/eucjp_ms_data.h) on every code but those of the vendor rows, which EUC-JP-MS moves to
// other codes (checked at compile time in codepage/eucjp_transcoder.cpp).

#include <cstdint>

namespace codepage {

// The EUC-JP bytes of the code page 932 double-byte character (lead, trail).
struct EucPair {
  std::uint8_t first;
  std::uint8_t second;
};

// lead is 0x81-0x9F or 0xE0-0xFC, trail 0x40-0x7E or 0x80-0xFC. For leads up to 0xEF this is
// the JIS X 0208 row and cell in EUC-JP. The user-defined rows 0xF0-0xF4 go where
// Windows-compatible EUC-JP keeps them, first bytes 0xF5-0xFE (F0 40 gives F5 A1). Rows
// 0xF5-0xFC have no two-byte EUC-JP form: they get the first byte 0xFF, which no EUC-JP text
// holds, and the second byte the same arithmetic gives every other row (F5 40 gives FF A1).
constexpr EucPair EucPairFromSjis(std::uint8_t lead, std::uint8_t trail) {
  const int row_base = lead >= 0xE0 ? 224 : 96;
  int first = 2 * lead - row_base - (trail < 0x9F ? 1 : 0);
  const int second = trail >= 0x9F ? trail + 2 : (trail < 0x7F ? trail + 97 : trail + 96);
  if (lead >= 0xF0) first = first - 0x0A < 0xFF ? first - 0x0A : 0xFF;
  return {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second)};
}

}  // namespace codepage
