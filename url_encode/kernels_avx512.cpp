// The vector kernels for AVX-512 (F, BW, VL, VBMI, VBMI2): 64 units or bytes a step, classified
// into 64-bit masks, rearranged by byte permutes and packed by register-form compresses.
//
// Every function that uses vector instructions carries the target attribute below, so the rest
// of this translation unit stays baseline code. Each kernel gives exactly the output of its
// scalar reference (encode_*.cpp, decode.cpp). Loads never pass the end of the input (the last
// block is read by masked loads, which do not touch memory outside their mask). A full 64-unit
// store is made only where at least 64 more units of the result follow its start; the stores
// near the end of a result are masked to its exact length, so no kernel here stores padding.

#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "url_encode/char_classes.h"
#include "url_encode/dispatch.h"
#include "url_encode/internal.h"

#define T \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2,popcnt")))

namespace modUrlEncode::internal::avx512 {
namespace {

using Bytes64 = std::array<std::uint8_t, 64>;

T inline __m512i Load64(const void* p) { return _mm512_loadu_si512(p); }
T inline void Store64(void* p, __m512i v) { _mm512_storeu_si512(p, v); }
T inline __m512i Table(const Bytes64& table) { return _mm512_loadu_si512(table.data()); }

inline std::uint64_t LowBits(unsigned n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// A 128-entry byte table over the ASCII range, as the two halves a vpermi2b takes.
struct AsciiTable {
  Bytes64 low, high;
};

template <class F>
constexpr AsciiTable MakeAsciiTable(F f) {
  AsciiTable t{};
  for (unsigned c = 0; c < 64; ++c) {
    t.low[c] = static_cast<std::uint8_t>(f(c));
    t.high[c] = static_cast<std::uint8_t>(f(c + 64));
  }
  return t;
}

// Looks each byte's low seven bits up in `table`.
T inline __m512i Lookup128(const AsciiTable& table, __m512i bytes) {
  return _mm512_permutex2var_epi8(Table(table.low), bytes, Table(table.high));
}

// Byte j is 2j: the low bytes of 64 units held in two registers.
inline constexpr Bytes64 kEvenBytes = ([]() consteval {
  Bytes64 t{};
  for (unsigned j = 0; j < 64; ++j) t[j] = static_cast<std::uint8_t>(2 * j);
  return t;
})();

// The low byte of each of the 64 units in a and b (units 0-31, 32-63).
T inline __m512i LowBytes(__m512i a, __m512i b) {
  return _mm512_permutex2var_epi8(a, Table(kEvenBytes), b);
}

// ---------------------------------------------------------------------------------------------
// Percent-decoding

// Digit values: kHexLow gives a digit's value and 0x80 for any other character, kHexHigh the
// value times 16.
inline constexpr AsciiTable kHexLow = MakeAsciiTable([](unsigned c) { return kHexValue[c]; });
inline constexpr AsciiTable kHexHigh =
    MakeAsciiTable([](unsigned c) { return kHexValue[c] < 16 ? kHexValue[c] << 4 : 0; });

// Units from 0x80 up among the 32 units of v.
T inline std::uint32_t NonAscii32(__m512i v) {
  return _mm512_test_epi16_mask(v, _mm512_set1_epi16(static_cast<short>(0xFF80)));
}

// 64 units a step, while 66 are left (the digits of an escape at unit 63 are units 64 and 65).
// Bit i of each mask stands for unit i. Because "%" is no digit, every unit's role follows from
// its two neighbours: a "%" gives the byte of its escape (two digits, one, or none and then
// 0x25), the digits after it give nothing, and any other unit gives its byte ("+" a space). The
// digits of an escape near the end of a block are dropped at the start of the next one (carry).
// A unit from 0x80 up ends the block before it: it and those after it go through the
// reference's step, which converts them through the legacy code page.
T std::size_t DecodeAvx512(std::u16string_view text, std::uint8_t* out) {
  const char16_t* in = text.data();
  const char16_t* const end = in + text.size();
  std::uint8_t* const start = out;
  std::uint64_t carry = 0;  // bit 0 (and 1): units 0 (and 1) are digits of an escape before
  // out never runs ahead of in, so a 64-byte store at out stays in the output while 64 units
  // are left.
  while (end - in >= 66) {
    const __m512i a0 = Load64(in);
    const __m512i a1 = Load64(in + 32);
    const __m512i c1 = Load64(in + 34);
    const std::uint64_t other = NonAscii32(a0) | std::uint64_t{NonAscii32(a1)} << 32;
    const std::uint64_t other_next = NonAscii32(c1) >> 30;  // units 64 and 65
    const __m512i v0 = LowBytes(a0, a1);
    const __m512i v1 = LowBytes(Load64(in + 1), Load64(in + 33));
    const __m512i v2 = LowBytes(Load64(in + 2), c1);
    const __m512i value1 = Lookup128(kHexLow, v1);
    const __m512i value2 = Lookup128(kHexLow, v2);
    const __m512i high1 = Lookup128(kHexHigh, v1);
    const __m512i not_hex = _mm512_set1_epi8(static_cast<char>(0x80));
    // Digits one and two units on; a unit from 0x80 up is none, whatever its low byte.
    const std::uint64_t hex1 =
        _mm512_testn_epi8_mask(value1, not_hex) & ~(other >> 1 | other_next << 63);
    const std::uint64_t hex2 =
        _mm512_testn_epi8_mask(value2, not_hex) & ~(other >> 2 | other_next << 62);
    const std::uint64_t percent = _mm512_cmpeq_epi8_mask(v0, _mm512_set1_epi8('%'));
    const std::uint64_t plus = _mm512_cmpeq_epi8_mask(v0, _mm512_set1_epi8('+'));
    const std::uint64_t first = percent & hex1;  // an escape with at least one digit
    const std::uint64_t two = first & hex2;      // one with two
    __m512i bytes = _mm512_mask_mov_epi8(v0, plus, _mm512_set1_epi8(' '));
    bytes = _mm512_mask_mov_epi8(bytes, first, value1);
    bytes = _mm512_mask_add_epi8(bytes, two, high1, value2);
    std::uint64_t keep = ~(first << 1 | two << 2 | carry);
    if (other == 0) {
      carry = first >> 63 | two >> 62;
      Store64(out, _mm512_maskz_compress_epi8(keep, bytes));
      out += __builtin_popcountll(keep);
      in += 64;
      continue;
    }
    // No escape before the first unit from 0x80 up reaches it.
    const auto plain = static_cast<unsigned>(__builtin_ctzll(other));
    keep &= LowBits(plain);
    Store64(out, _mm512_maskz_compress_epi8(keep, bytes));
    out += __builtin_popcountll(keep);
    in += plain;
    carry = 0;
    while (in != end && *in >= 0x80) in = DecodeSpecial(in, end, out);
  }
  in += __builtin_popcountll(carry);
  return static_cast<std::size_t>(out - start) +
         Decode(std::u16string_view(in, static_cast<std::size_t>(end - in)), out);
}

// ---------------------------------------------------------------------------------------------
// The kernels this level takes from AVX2.

char16_t* EncodeUtf8Avx2(std::u16string_view text, char16_t* out) {
  return avx2::kKernels.encode_utf8(text, out);
}
std::size_t Utf8LengthAvx2(std::u16string_view text) { return avx2::kKernels.utf8_length(text); }
char16_t* EncodeSjisAvx2(std::string_view legacy, char16_t* out) {
  return avx2::kKernels.encode_sjis(legacy, out);
}
char16_t* EncodeEucAvx2(std::string_view legacy, char16_t* out) {
  return avx2::kKernels.encode_euc(legacy, out);
}
char16_t* EncodeUnicodeAvx2(std::u16string_view text, char16_t* out) {
  return avx2::kKernels.encode_unicode(text, out);
}
std::size_t UnicodeLengthAvx2(std::u16string_view text) {
  return avx2::kKernels.unicode_length(text);
}

}  // namespace

extern const Kernels kKernels = {&EncodeUtf8Avx2, &Utf8LengthAvx2,    &EncodeSjisAvx2,
                                 &EncodeEucAvx2,  &EncodeUnicodeAvx2, &UnicodeLengthAvx2,
                                 &DecodeAvx512};

}  // namespace modUrlEncode::internal::avx512

#undef T
