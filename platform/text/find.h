#pragma once
// Searching text for a code unit sixteen units at a time with SSE2 (part of every x86-64 CPU):
// line ends in the template, and the keys that the run looks for in each line and page.

#include <bit>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

// The place of the first unit at or after from in text; npos when there is none. As
// text.find(unit, from).
inline std::size_t FindUnit(std::u16string_view text, char16_t unit, std::size_t from = 0) {
  std::size_t i = from;
#if defined(__SSE2__)
  // One bit per unit of the sixteen at text[at], set for those equal to unit.
  const __m128i wanted = _mm_set1_epi16(static_cast<short>(unit));
  const auto found_at = [&](std::size_t at) {
    const auto* p = reinterpret_cast<const __m128i*>(text.data() + at);
    const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(p), wanted);
    const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(p + 1), wanted);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
  };
  for (; i + 16 <= text.size(); i += 16) {
    const unsigned found = found_at(i);
    if (found != 0) return i + static_cast<std::size_t>(std::countr_zero(found));
  }
  // The last units, fewer than sixteen, as the end of the last sixteen of the text (so that a
  // short line needs no walk unit by unit).
  if (i < text.size() && text.size() >= 16) {
    const std::size_t last = text.size() - 16;
    const unsigned found = found_at(last) >> (i - last);
    return found != 0 ? i + static_cast<std::size_t>(std::countr_zero(found))
                      : std::u16string_view::npos;
  }
#endif
  for (; i < text.size(); ++i) {
    if (text[i] == unit) return i;
  }
  return std::u16string_view::npos;
}

// The place of the first key at or after from in text; npos when there is none. As
// text.find(key, from).
inline std::size_t FindText(std::u16string_view text, std::u16string_view key,
                            std::size_t from = 0) {
  if (key.empty()) return from <= text.size() ? from : std::u16string_view::npos;
  for (std::size_t at = FindUnit(text, key.front(), from);
       at != std::u16string_view::npos && text.size() - at >= key.size();
       at = FindUnit(text, key.front(), at + 1)) {
    if (text.substr(at, key.size()) == key) return at;
  }
  return std::u16string_view::npos;
}

}  // namespace platform
