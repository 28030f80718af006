#pragma once
// What the operating system's own code page 932 conversion says of single codes. The tables
// behind codepage/cp932.h are filled from these answers once per process; nothing else calls
// them. One implementation per system: codepage/linux/ (glibc's iconv), codepage/win32/
// (MultiByteToWideChar and WideCharToMultiByte with code page 932 named explicitly, without
// best-fit substitutions).

#include <array>
#include <cstdint>
#include <string_view>

namespace codepage::cp932_system {

// The code page bytes of one character.
struct Code {
  std::array<char, 4> bytes{};
  std::uint8_t length = 0;  // 0: the code page cannot hold the character
};

// The code of the character `character` (one BMP code unit that is no surrogate, or a valid
// surrogate pair). Throws std::runtime_error when the system's conversion cannot be used.
Code Encode(std::u16string_view character);

enum class Outcome {
  kCharacter,   // the bytes are exactly one character, given as one code unit
  kIncomplete,  // the one byte is a lead byte, which needs a trail byte
  kInvalid,     // the bytes are no character
};

// What the system makes of bytes (one byte, or a lead and a trail byte) alone; unit receives the
// character. Throws std::runtime_error when the system's conversion cannot be used.
Outcome Decode(std::string_view bytes, char16_t& unit);

}  // namespace codepage::cp932_system
