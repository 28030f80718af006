#pragma once
// ASCII runs in bytes and in code units, found a machine word at a time: most of the program's
// text is ASCII, and the conversions copy such runs without a table.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace platform {

inline constexpr std::uint64_t kHighBitOfEachByte = 0x8080808080808080;
inline constexpr std::uint64_t kNonAsciiBitsOfEachUnit = 0xFF80FF80FF80FF80;

// The number of leading ASCII bytes.
inline std::size_t AsciiPrefix(std::string_view bytes) {
  std::size_t i = 0;
  for (std::uint64_t word; i + 8 <= bytes.size(); i += 8) {
    std::memcpy(&word, bytes.data() + i, 8);
    if ((word & kHighBitOfEachByte) != 0) break;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

// Whether the four code units at p are ASCII.
inline bool AllAscii4(const char16_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & kNonAsciiBitsOfEachUnit) == 0;
}

// The number of leading ASCII code units.
inline std::size_t AsciiPrefix(std::u16string_view text) {
  std::size_t i = 0;
  while (i + 4 <= text.size() && AllAscii4(text.data() + i)) i += 4;
  while (i < text.size() && text[i] < 0x80) ++i;
  return i;
}

// The ASCII bytes as code units at out.
inline void WidenAscii(std::string_view bytes, char16_t* out) {
  for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
}

// The ASCII code units as bytes at out.
inline void NarrowAscii(std::u16string_view text, char* out) {
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(text[i]);
}

// Walks text (bytes or code units) run by run: ascii(run) for each run of ASCII (the first may be
// empty), other(run) for each run of anything else between them, in the order they stand. For a
// conversion that copies the ASCII runs and hands the rest to a slower one.
template <typename Char, typename Ascii, typename Other>
void ForEachAsciiRun(std::basic_string_view<Char> text, Ascii&& ascii, Other&& other) {
  const auto is_ascii = [](Char c) { return static_cast<std::make_unsigned_t<Char>>(c) < 0x80; };
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t run = AsciiPrefix(text.substr(i));
    ascii(text.substr(i, run));
    i += run;
    std::size_t end = i;
    while (end < text.size() && !is_ascii(text[end])) ++end;
    if (end != i) other(text.substr(i, end - i));
    i = end;
  }
}

}  // namespace platform
