#pragma once
// Bytes and code units as hexadecimal, so that a failed comparison shows what differs.

#include <cstdio>
#include <string>
#include <string_view>

namespace test_support {

// "82 A0 " for the bytes 0x82 0xA0.
inline std::string Hex(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02X ", static_cast<unsigned char>(c));
    out += byte;
  }
  return out;
}

// "3042 DC81 " for the code units U+3042 U+DC81.
inline std::string Hex(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) {
    char unit[8];
    std::snprintf(unit, sizeof unit, "%04X ", static_cast<unsigned>(c));
    out += unit;
  }
  return out;
}

}  // namespace test_support
