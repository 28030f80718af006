#pragma once
// What the fuzz targets share: a property check that ends the run with a crash that libFuzzer
// reports and saves, and the ways a target turns its input bytes into text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace fuzz {

[[noreturn]] inline void PropertyFailed(const char* property, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, property);
  std::fflush(stderr);
  __builtin_trap();
}

// Ends the run when cond does not hold, naming it.
#define FUZZ_CHECK(cond) \
  ((cond) ? static_cast<void>(0) : ::fuzz::PropertyFailed(#cond, __FILE__, __LINE__))

inline std::string_view AsBytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Each byte as one code unit (its Latin-1 character): percent-escapes, "+" and ASCII text as
// they stand in a seed file.
inline std::u16string WidenedBytes(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (const char b : bytes) text += static_cast<char16_t>(static_cast<unsigned char>(b));
  return text;
}

// Pairs of bytes as little-endian UTF-16 code units (a last odd byte is left out): every code
// unit, surrogates included.
inline std::u16string Utf16LeUnits(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                  static_cast<unsigned char>(bytes[i + 1]) << 8);
  }
  return text;
}

// splitmix64, for cut points and call patterns that follow from the input alone.
class CutSequence {
 public:
  explicit CutSequence(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
  }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

}  // namespace fuzz
