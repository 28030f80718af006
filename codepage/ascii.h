#pragma once
// ASCII runs in bytes and in code units, found sixteen at a time with SSE2 (part of every x86-64
// CPU), else a machine word at a time: most of the program's text is ASCII, and the conversions
// copy such runs without a table.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace codepage {

inline constexpr std::uint64_t kHighBitOfEachByte = 0x8080808080808080;
inline constexpr std::uint64_t kNonAsciiBitsOfEachUnit = 0xFF80FF80FF80FF80;

#if defined(__SSE2__)
namespace ascii_sse2 {

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// One bit per code unit of a and b (a's first), set for the ASCII ones.
inline unsigned AsciiUnits(__m128i a, __m128i b) {
  const __m128i non_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  const __m128i ascii_a = _mm_cmpeq_epi16(_mm_and_si128(a, non_ascii), zero);
  const __m128i ascii_b = _mm_cmpeq_epi16(_mm_and_si128(b, non_ascii), zero);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii_a, ascii_b)));
}

}  // namespace ascii_sse2
#endif

// The number of leading ASCII bytes.
inline std::size_t AsciiPrefix(std::string_view bytes) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= bytes.size(); i += 16) {
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(ascii_sse2::Load(bytes.data() + i)));
    if (high != 0) return i + static_cast<std::size_t>(std::countr_zero(high));
  }
#endif
  for (std::uint64_t word; i + 8 <= bytes.size(); i += 8) {
    std::memcpy(&word, bytes.data() + i, 8);
    if ((word & kHighBitOfEachByte) != 0) break;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

// The number of leading bytes that are not ASCII.
inline std::size_t NonAsciiPrefix(std::string_view bytes) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= bytes.size(); i += 16) {
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(ascii_sse2::Load(bytes.data() + i)));
    if (high != 0xFFFF) return i + static_cast<std::size_t>(std::countr_one(high));
  }
#endif
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x80) ++i;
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
#if defined(__SSE2__)
  for (; i + 16 <= text.size(); i += 16) {
    const unsigned ascii = ascii_sse2::AsciiUnits(ascii_sse2::Load(text.data() + i),
                                                  ascii_sse2::Load(text.data() + i + 8));
    if (ascii != 0xFFFF) return i + static_cast<std::size_t>(std::countr_one(ascii));
  }
#endif
  while (i + 4 <= text.size() && AllAscii4(text.data() + i)) i += 4;
  while (i < text.size() && text[i] < 0x80) ++i;
  return i;
}

// The ASCII code units as bytes at out.
inline void NarrowAscii(std::u16string_view text, char* out) {
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(text[i]);
}

// The leading ASCII bytes of bytes as code units at out, in one pass; returns their number. out
// needs room for bytes.size() code units: the units after the ASCII ones may be written too, with
// values for the caller to overwrite.
inline std::size_t WidenAsciiPrefix(std::string_view bytes, char16_t* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= bytes.size(); i += 16) {
    const __m128i v = ascii_sse2::Load(bytes.data() + i);
    ascii_sse2::Store(out + i, _mm_unpacklo_epi8(v, zero));
    ascii_sse2::Store(out + i + 8, _mm_unpackhi_epi8(v, zero));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (high != 0) return i + static_cast<std::size_t>(std::countr_zero(high));
  }
#endif
  for (; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x80) break;
    out[i] = b;
  }
  return i;
}

// The leading ASCII code units of text as bytes at out, in one pass; returns their number. out
// needs room for text.size() bytes: the bytes after the ASCII ones may be written too, with
// values for the caller to overwrite.
inline std::size_t NarrowAsciiPrefix(std::u16string_view text, char* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i a = ascii_sse2::Load(text.data() + i);
    const __m128i b = ascii_sse2::Load(text.data() + i + 8);
    ascii_sse2::Store(out + i, _mm_packus_epi16(a, b));
    const unsigned ascii = ascii_sse2::AsciiUnits(a, b);
    if (ascii != 0xFFFF) return i + static_cast<std::size_t>(std::countr_one(ascii));
  }
#endif
  for (; i < text.size() && text[i] < 0x80; ++i) out[i] = static_cast<char>(text[i]);
  return i;
}

// The leading ASCII bytes of bytes copied to out, in one pass; returns their number. out needs
// room for bytes.size() bytes: the bytes after the ASCII ones may be written too, with values for
// the caller to overwrite.
inline std::size_t CopyAsciiPrefix(std::string_view bytes, char* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= bytes.size(); i += 16) {
    const __m128i v = ascii_sse2::Load(bytes.data() + i);
    ascii_sse2::Store(out + i, v);
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (high != 0) return i + static_cast<std::size_t>(std::countr_zero(high));
  }
#endif
  for (; i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80; ++i) out[i] = bytes[i];
  return i;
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

}  // namespace codepage
