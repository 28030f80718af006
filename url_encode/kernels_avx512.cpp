// The vector kernels for AVX-512 (F, BW, VL, VBMI, VBMI2): 64 units or bytes a step, classified
// into 64-bit masks, rearranged by byte permutes and packed by register-form compresses.
//
// Every function that uses vector instructions carries the target attribute below, so the rest
// of this translation unit stays baseline code. Each kernel gives exactly the output of its
// scalar reference (encode_*.cpp, decode.cpp). Loads never pass the end of the input (the last
// block is read by masked loads, which do not touch memory outside their mask). An encoder
// makes a full 64-unit store only where at least 64 more units of the result follow its start;
// its stores near the end of a result are masked to its exact length, so no encoder here stores
// padding. The decoder's 64-byte stores stay inside its output of one byte per unit.

// GCC 12 takes the undefined vectors that immintrin.h passes as the unused sources of many
// AVX-512 intrinsics for uninitialised variables (gcc bug 105593); no code here reads one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include <array>
#include <cstdint>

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

}  // namespace

// 64 units a step, while 66 are left (the digits of an escape at unit 63 are units 64 and 65).
// Bit i of each mask stands for unit i. Because "%" is no digit, every unit's role follows from
// its two neighbours: a "%" gives the byte of its escape (two digits, one, or none and then
// 0x25), the digits after it give nothing, and any other unit gives its byte ("+" a space). The
// digits of an escape near the end of a block are dropped at the start of the next one (carry).
// A unit from 0x80 up ends the block before it: it and those after it go through the
// reference's step, which converts them through the legacy code page.
T std::size_t DecodeVector(std::u16string_view text, std::uint8_t* out) {
  const char16_t* in = text.data();
  const char16_t* const end = in + text.size();
  std::uint8_t* const start = out;
  std::uint64_t carry = 0;  // bit 0 (and 1): units 0 (and 1) are digits of an escape before
  // out never runs ahead of in, so a 64-byte store at out stays in the output while 64 units
  // are left.
  while (end - in >= 66) {
    const __m512i a0 = Load64(in);
    const __m512i a1 = Load64(in + 32);
    const std::uint64_t other = NonAscii32(a0) | std::uint64_t{NonAscii32(a1)} << 32;
    const __m512i v0 = LowBytes(a0, a1);
    const std::uint64_t percent = _mm512_cmpeq_epi8_mask(v0, _mm512_set1_epi8('%'));
    const std::uint64_t plus = _mm512_cmpeq_epi8_mask(v0, _mm512_set1_epi8('+'));
    if ((other | percent | carry) == 0) {
      Store64(out, _mm512_mask_mov_epi8(v0, plus, _mm512_set1_epi8(' ')));
      out += 64;
      in += 64;
      continue;
    }
    // Loaded only here: it spans two cache lines, which slows the plain blocks above when the
    // text streams from memory.
    const __m512i c1 = Load64(in + 34);
    const std::uint64_t other_next = NonAscii32(c1) >> 30;  // units 64 and 65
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
  // The rest, fewer than 66 units, by the AVX2 kernel (this level implies AVX2): the reference
  // kernel alone would take as long for them as for the 4 KiB before.
  return static_cast<std::size_t>(out - start) +
         avx2::DecodeVector(std::u16string_view(in, static_cast<std::size_t>(end - in)), out);
}

namespace {

// ---------------------------------------------------------------------------------------------
// The percent stage: bytes (UTF-8, Shift_JIS or EUC-JP) to "+", unreserved characters and
// triplets, 64 bytes a step. Each byte gets a first character (itself, "+" or "%") and, when
// escaped, two digits; the three are interleaved into a stream of 192 bytes in three "slot"
// vectors, the digits of bytes that are not escaped (zero) are dropped by one compress per
// slot, and each slot is widened to units.

// The first character of each ASCII byte: itself when unreserved, "+" for a space, else "%".
inline constexpr AsciiTable kFirstChar =
    MakeAsciiTable([](unsigned c) { return kPercentAscii[c].units[0]; });

// "0123456789ABCDEF" four times, for vpermb, which reads six bits of each index.
inline constexpr Bytes64 kHexDigits = ([]() consteval {
  Bytes64 t{};
  for (unsigned j = 0; j < 64; ++j) t[j] = static_cast<std::uint8_t>(kUpperHex[j & 15]);
  return t;
})();

// Slot vector k holds bytes 64k to 64k + 63 of the stream: byte s is field s % 3 of triplet
// s / 3. The index takes field 0 from the first characters (i), field 1 from the high digits
// (64 + i), field 2 from the low digits (i, a second, masked permute: kSlotLowDigit).
inline constexpr std::array<Bytes64, 3> kSlotIndex = ([]() consteval {
  std::array<Bytes64, 3> t{};
  for (unsigned k = 0; k < 3; ++k) {
    for (unsigned j = 0; j < 64; ++j) {
      const unsigned s = 64 * k + j;
      t[k][j] = static_cast<std::uint8_t>(s % 3 == 1 ? 64 + s / 3 : s / 3);
    }
  }
  return t;
})();
inline constexpr std::array<std::uint64_t, 3> kSlotLowDigit = ([]() consteval {
  std::array<std::uint64_t, 3> t{};
  for (unsigned k = 0; k < 3; ++k) {
    for (unsigned j = 0; j < 64; ++j) {
      if ((64 * k + j) % 3 == 2) t[k] |= std::uint64_t{1} << j;
    }
  }
  return t;
})();

// Byte 2i of half h is byte 32h + i (the odd bytes are zeroed): bytes widened to units.
inline constexpr std::array<Bytes64, 2> kWiden = ([]() consteval {
  std::array<Bytes64, 2> t{};
  for (unsigned h = 0; h < 2; ++h) {
    for (unsigned j = 0; j < 64; ++j) t[h][j] = static_cast<std::uint8_t>(32 * h + j / 2);
  }
  return t;
})();

// Stores the n units (n <= 64) of `low` (units 0-31) and `high` at out and returns out + n.
// Stores 64 units unless `exact`, which stores n.
T inline char16_t* StoreUnits(__m512i low, __m512i high, unsigned n, bool exact, char16_t* out) {
  if (exact) {
    _mm512_mask_storeu_epi16(out, static_cast<__mmask32>(LowBits(n)), low);
    if (n > 32) _mm512_mask_storeu_epi16(out + 32, static_cast<__mmask32>(LowBits(n - 32)), high);
  } else {
    Store64(out, low);
    Store64(out + 32, high);
  }
  return out + n;
}

// Writes the first n bytes of `chars` (n <= 64) widened to units at out and returns out + n, as
// StoreUnits. Widened by byte permutes, which measure faster than zero-extension in the
// percent stage.
T inline char16_t* StoreWidened(__m512i chars, unsigned n, bool exact, char16_t* out) {
  constexpr std::uint64_t kEvenBytes = 0x5555555555555555;
  return StoreUnits(_mm512_maskz_permutexvar_epi8(kEvenBytes, Table(kWiden[0]), chars),
                    _mm512_maskz_permutexvar_epi8(kEvenBytes, Table(kWiden[1]), chars), n, exact,
                    out);
}

// The same by zero-extension, which measures faster in the "%u" encoder.
T inline char16_t* StoreZeroExtended(__m512i chars, unsigned n, bool exact, char16_t* out) {
  return StoreUnits(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(chars)),
                    _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(chars, 1)), n, exact, out);
}

// The percent form of the bytes of `bytes` whose bits are set in `valid` (the first ones); those
// in `force` as well are escaped whatever they are (a Shift_JIS trail byte). Unless `exact`, it
// may store 64 units past where it ends, so the caller asks for exact stores when fewer than 64
// units of the result follow the bytes.
T inline char16_t* PercentBytes(__m512i bytes, std::uint64_t valid, std::uint64_t force, bool exact,
                                char16_t* out) {
  const __m512i percent = _mm512_set1_epi8('%');
  __m512i first = Lookup128(kFirstChar, bytes);
  first = _mm512_mask_mov_epi8(first, _mm512_movepi8_mask(bytes) | force, percent);
  first = _mm512_maskz_mov_epi8(valid, first);
  const std::uint64_t escaped = _mm512_cmpeq_epi8_mask(first, percent);
  if (escaped == 0) {
    return StoreWidened(first, static_cast<unsigned>(__builtin_popcountll(valid)), exact, out);
  }
  const __m512i hex = Table(kHexDigits);
  const __m512i high = _mm512_maskz_permutexvar_epi8(escaped, _mm512_srli_epi16(bytes, 4), hex);
  const __m512i low = _mm512_maskz_permutexvar_epi8(escaped, bytes, hex);
  const bool dense = escaped == ~std::uint64_t{0};  // every slot keeps all its bytes
  for (unsigned k = 0; k < 3; ++k) {
    const __m512i index = Table(kSlotIndex[k]);
    __m512i slot = _mm512_permutex2var_epi8(first, index, high);
    slot = _mm512_mask_permutexvar_epi8(slot, kSlotLowDigit[k], index, low);
    if (dense) {
      out = StoreWidened(slot, 64, exact, out);
    } else {
      const std::uint64_t keep = _mm512_test_epi8_mask(slot, slot);
      out = StoreWidened(_mm512_maskz_compress_epi8(keep, slot),
                         static_cast<unsigned>(__builtin_popcountll(keep)), exact, out);
    }
  }
  return out;
}

// The percent stage over `size` bytes at `bytes` (readable up to a multiple of 64 past them),
// after which at least `rest` more units of the result follow.
T inline char16_t* PercentBuffer(const std::uint8_t* bytes, std::size_t size, std::size_t rest,
                                 char16_t* out) {
  for (std::size_t at = 0; at < size; at += 64) {
    const std::size_t n = size - at < 64 ? size - at : 64;
    const std::uint64_t valid = LowBits(static_cast<unsigned>(n));
    const std::size_t after = size - at - n + rest;
    out = PercentBytes(_mm512_maskz_loadu_epi8(valid, bytes + at), valid, 0, after < 64, out);
  }
  return out;
}

// Units (or legacy bytes) converted into bytes before the percent stage runs over them.
constexpr std::size_t kChunk = 2048;

// ---------------------------------------------------------------------------------------------
// UTF-8

// For 32 units: the UTF-8 bytes of each in three slots, the first two in the low and high byte
// of `lead`, the last in `last`. ASCII "- - c", two bytes "- C0|u>>6 80|u&3F", three bytes
// "E0|u>>12 80|(u>>6&3F) 80|u&3F"; a surrogate pair (high h, low l, w = (h & 0x3FF) + 0x40,
// the code point >> 10) "- F0|w>>8 80|(w>>2&3F)" and "- 80|(w&3)<<4|(l>>6&F) 80|l&3F". An
// unused slot is 0, and no used one is, except the last byte of U+0000. kStreamIndex0 and
// kStreamIndex1 gather the slots in order (96 bytes, three per unit) from both; a compress then
// drops the unused ones.
inline constexpr Bytes64 kStreamIndex0 = ([]() consteval {
  Bytes64 t{};
  for (unsigned s = 0; s < 64; ++s) {
    const unsigned i = s / 3, f = s % 3;
    t[s] = static_cast<std::uint8_t>(f == 2 ? 64 + 2 * i : 2 * i + f);
  }
  return t;
})();
inline constexpr Bytes64 kStreamIndex1 = ([]() consteval {
  Bytes64 t{};
  for (unsigned j = 0; j < 64; ++j) {
    const unsigned s = 64 + j, i = s / 3, f = s % 3;
    t[j] = static_cast<std::uint8_t>(s >= 96 ? 65 : f == 2 ? 64 + 2 * i : 2 * i + f);
  }
  return t;
})();
// The last slots of units 0-20 in the first 64 bytes of the stream, of units 21-31 in the rest.
constexpr std::uint64_t kLastSlots0 = 0x4924924924924924;
constexpr std::uint64_t kLastSlots1 = 0x0000000092492492;
static_assert(__builtin_popcountll(kLastSlots0) == 21 && __builtin_popcountll(kLastSlots1) == 11);

// Lane i takes lane i - 1.
inline constexpr std::array<std::uint16_t, 32> kPreviousLane = ([]() consteval {
  std::array<std::uint16_t, 32> t{};
  for (unsigned i = 1; i < 32; ++i) t[i] = static_cast<std::uint16_t>(i - 1);
  return t;
})();

T inline __m512i Set16(int v) { return _mm512_set1_epi16(static_cast<short>(v)); }

// The UTF-8 bytes of the next (up to) 32 units at in, stored at bytes; returns the units taken:
// 31 when unit 31 is a high surrogate whose low one is unit 32, which then starts the next step.
// Stores up to 128 bytes.
T inline const char16_t* Utf8Bytes(const char16_t* in, const char16_t* end, std::uint8_t* bytes,
                                   std::size_t& size) {
  const std::size_t left = static_cast<std::size_t>(end - in);
  std::uint32_t valid =
      left >= 32 ? ~0u : static_cast<std::uint32_t>(LowBits(static_cast<unsigned>(left)));
  const __m512i u = _mm512_maskz_loadu_epi16(valid, in);
  const std::uint32_t ascii = _mm512_cmplt_epu16_mask(u, Set16(0x80));
  if ((ascii & valid) == valid) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + size), _mm512_cvtepi16_epi8(u));
    const unsigned n = left >= 32 ? 32 : static_cast<unsigned>(left);
    size += n;
    return in + n;
  }
  const std::uint32_t below800 = _mm512_cmplt_epu16_mask(u, Set16(0x800));
  const __m512i top6 = _mm512_and_si512(u, Set16(0xFC00));
  const std::uint32_t high = _mm512_cmpeq_epi16_mask(top6, Set16(0xD800));
  const std::uint32_t low = _mm512_cmpeq_epi16_mask(top6, Set16(0xDC00));
  const std::uint32_t next_low = left > 32 && (in[32] & 0xFC00) == 0xDC00;
  std::uint32_t pair_high = high & (low >> 1 | next_low << 31) & valid;
  unsigned taken = left >= 32 ? 32 : static_cast<unsigned>(left);
  if (pair_high >> 31) {
    taken = 31;
    valid = 0x7FFFFFFF;
    pair_high &= valid;
  }
  const std::uint32_t pair_low = pair_high << 1;
  const std::uint32_t two = below800 & ~ascii;
  const std::uint32_t three = valid & ~below800 & ~(pair_high | pair_low);
  const __m512i u6 = _mm512_srli_epi16(u, 6);
  __m512i last = _mm512_mask_mov_epi16(
      _mm512_or_si512(_mm512_and_si512(u, Set16(0x3F)), Set16(0x80)), ascii, u);
  __m512i lead = _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi16(u, 12), Set16(0x80E0)),
                                 _mm512_slli_epi16(_mm512_and_si512(u6, Set16(0x3F)), 8));
  lead = _mm512_mask_mov_epi16(lead, two, _mm512_slli_epi16(_mm512_or_si512(u6, Set16(0xC0)), 8));
  lead = _mm512_maskz_mov_epi16(~ascii & valid, lead);
  if (pair_high != 0) {
    const __m512i w = _mm512_add_epi16(_mm512_and_si512(u, Set16(0x3FF)), Set16(0x40));
    lead = _mm512_mask_mov_epi16(
        lead, pair_high,
        _mm512_slli_epi16(_mm512_or_si512(_mm512_srli_epi16(w, 8), Set16(0xF0)), 8));
    last = _mm512_mask_mov_epi16(
        last, pair_high,
        _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi16(w, 2), Set16(0x3F)), Set16(0x80)));
    const __m512i w_before = _mm512_permutexvar_epi16(_mm512_loadu_si512(kPreviousLane.data()), w);
    const __m512i second =
        _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(w_before, Set16(3)), 4),
                                        _mm512_and_si512(u6, Set16(0xF))),
                        Set16(0x80));
    lead = _mm512_mask_mov_epi16(lead, pair_low, _mm512_slli_epi16(second, 8));
  }
  last = _mm512_maskz_mov_epi16(valid, last);
  const __m512i stream0 = _mm512_permutex2var_epi8(lead, Table(kStreamIndex0), last);
  const __m512i stream1 = _mm512_permutex2var_epi8(lead, Table(kStreamIndex1), last);
  if (three == ~0u) {
    // 32 three-byte forms: 96 bytes, none to drop.
    Store64(bytes + size, stream0);
    Store64(bytes + size + 64, stream1);
    size += 96;
    return in + 32;
  }
  std::uint64_t keep0 = _mm512_test_epi8_mask(stream0, stream0);
  std::uint64_t keep1 = _mm512_test_epi8_mask(stream1, stream1);
  const std::uint32_t nul = _mm512_cmpeq_epi16_mask(u, _mm512_setzero_si512()) & valid;
  if (nul != 0) {
    keep0 |= _pdep_u64(nul, kLastSlots0);
    keep1 |= _pdep_u64(nul >> 21, kLastSlots1);
  }
  Store64(bytes + size, _mm512_maskz_compress_epi8(keep0, stream0));
  size += static_cast<std::size_t>(__builtin_popcountll(keep0));
  Store64(bytes + size, _mm512_maskz_compress_epi8(keep1, stream1));
  size += static_cast<std::size_t>(__builtin_popcountll(keep1));
  return in + taken;
}

// Bit i for each of the 64 units at in below `limit`.
T inline std::uint64_t Below64(__m512i a, __m512i b, int limit) {
  return _mm512_cmplt_epu16_mask(a, Set16(limit)) |
         std::uint64_t{_mm512_cmplt_epu16_mask(b, Set16(limit))} << 32;
}

// Nonzero for the unreserved ASCII characters.
inline constexpr AsciiTable kUnreservedFlag =
    MakeAsciiTable([](unsigned c) { return kUnreserved.Has(c) ? 1 : 0; });

// Bit i for each of the units of a and b (0-31, 32-63) that is unreserved.
T inline std::uint64_t Unreserved64(__m512i a, __m512i b) {
  const std::uint64_t flagged =
      _mm512_test_epi8_mask(Lookup128(kUnreservedFlag, LowBytes(a, b)), _mm512_set1_epi8(1));
  return flagged & Below64(a, b, 0x80);
}

}  // namespace

T char16_t* EncodeUtf8Vector(std::u16string_view text, char16_t* out) {
  const char16_t* in = text.data();
  const char16_t* const end = in + text.size();
  alignas(64) std::uint8_t bytes[3 * (kChunk + 32) + 128];
  while (in != end) {
    // A run of unreserved characters, 32 at a time, is its own result.
    while (end - in >= 32) {
      const __m512i u = Load64(in);
      if (static_cast<std::uint32_t>(Unreserved64(u, u)) != ~0u) break;
      Store64(out, u);
      in += 32;
      out += 32;
    }
    if (in == end) break;
    const char16_t* const stop = end - in > static_cast<std::ptrdiff_t>(kChunk) ? in + kChunk : end;
    std::size_t size = 0;
    while (in < stop) in = Utf8Bytes(in, end, bytes, size);
    // Every unit left gives at least one unit of the result.
    out = PercentBuffer(bytes, size, static_cast<std::size_t>(end - in), out);
  }
  return out;
}

namespace {

// Nonzero for the ASCII characters that the percent encoders write as one unit.
inline constexpr AsciiTable kOneUnit =
    MakeAsciiTable([](unsigned c) { return kPercentAscii[c].length == 1 ? 1 : 0; });

// Bit i for each of the 64 units whose top six bits are `top`.
T inline std::uint64_t Surrogates64(__m512i a, __m512i b, int top) {
  const __m512i mask = Set16(0xFC00);
  return _mm512_cmpeq_epi16_mask(_mm512_and_si512(a, mask), Set16(top)) |
         std::uint64_t{_mm512_cmpeq_epi16_mask(_mm512_and_si512(b, mask), Set16(top))} << 32;
}

}  // namespace

// 9 units for each unit, less 3 below 0x800, less 3 more for ASCII, less 2 more for ASCII
// written as itself; a high surrogate followed by a low one 6 less (the pair gives 12).
T std::size_t Utf8LengthVector(std::u16string_view text) {
  const char16_t* in = text.data();
  const char16_t* const end = in + text.size();
  std::size_t length = 0;
  while (end - in >= 65) {
    const __m512i a = Load64(in);
    const __m512i b = Load64(in + 32);
    const std::uint64_t ascii = Below64(a, b, 0x80);
    const std::uint64_t one =
        _mm512_test_epi8_mask(Lookup128(kOneUnit, LowBytes(a, b)), _mm512_set1_epi8(1)) & ascii;
    if (ascii == ~std::uint64_t{0}) {
      length += 3 * 64 - 2 * static_cast<std::size_t>(__builtin_popcountll(one));
      in += 64;
      continue;
    }
    const std::uint64_t below800 = Below64(a, b, 0x800);
    const std::uint64_t next_low = (in[64] & 0xFC00) == 0xDC00;
    const std::uint64_t pairs =
        Surrogates64(a, b, 0xD800) & (Surrogates64(a, b, 0xDC00) >> 1 | next_low << 63);
    length +=
        9 * 64 -
        3 * static_cast<std::size_t>(__builtin_popcountll(ascii) + __builtin_popcountll(below800)) -
        2 * static_cast<std::size_t>(__builtin_popcountll(one)) -
        6 * static_cast<std::size_t>(__builtin_popcountll(pairs));
    in += 64;
  }
  return length + Utf8EncodedLength(std::u16string_view(in, static_cast<std::size_t>(end - in)));
}

namespace {

// ---------------------------------------------------------------------------------------------
// Shift_JIS and EUC-JP

// Bytes that a lead byte takes as its second byte, from the lead bytes of a block and `carry`,
// whether the lead byte that ends the block before takes its first byte (updated for the next
// block). In a run of lead bytes that starts a step, every second byte is taken, and so is the
// byte after a run of odd length. The runs that start at an odd bit are found by adding their
// first bits to them: the carry clears such a run and sets the bit after it.
inline std::uint64_t TakenBytes(std::uint64_t leads, std::uint64_t& carry) {
  constexpr std::uint64_t kEvenBits = 0x5555555555555555;
  leads &= ~carry;
  const std::uint64_t follows_lead = leads << 1 | carry;
  const std::uint64_t odd_starts = leads & ~kEvenBits & ~follows_lead;
  std::uint64_t sum = 0;
  carry = __builtin_add_overflow(odd_starts, leads, &sum) ? 1 : 0;
  return (kEvenBits ^ sum << 1) & follows_lead;
}

// Bit i for each byte in [first, last].
T inline std::uint64_t InRange(__m512i bytes, int first, int last) {
  return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8(static_cast<char>(first))),
                                _mm512_set1_epi8(static_cast<char>(last - first + 1)));
}

}  // namespace

T char16_t* EncodeSjisVector(std::string_view legacy, char16_t* out) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(legacy.data());
  const auto* const end = in + legacy.size();
  std::uint64_t carry = 0;
  while (in != end) {
    const std::size_t left = static_cast<std::size_t>(end - in);
    const unsigned n = left < 64 ? static_cast<unsigned>(left) : 64;
    const std::uint64_t valid = LowBits(n);
    const __m512i bytes = _mm512_maskz_loadu_epi8(valid, in);
    std::uint64_t taken = 0;
    if (_mm512_movepi8_mask(bytes) != 0 || carry != 0) {
      const std::uint64_t leads = (InRange(bytes, 0x81, 0x9F) | InRange(bytes, 0xE0, 0xEF)) & valid;
      taken = TakenBytes(leads, carry) & valid;
    }
    // Every byte left gives at least one unit.
    out = PercentBytes(bytes, valid, taken, left - n < 64, out);
    in += n;
  }
  return out;
}

namespace {

// The EUC-JP first byte of a pair by the lead byte's low seven bits, for a trail byte below
// 0x9F; one more (at most 0xFF) for the others.
inline constexpr AsciiTable kEucFirst = MakeAsciiTable(
    [](unsigned c) { return EucPairFromSjis(static_cast<std::uint8_t>(0x80 | c), 0x40).first; });

// Byte 2i + 1 is byte i of the first source, byte 2i the single shift 0x8E (the second source).
inline constexpr std::array<Bytes64, 2> kShiftInterleave = ([]() consteval {
  std::array<Bytes64, 2> t{};
  for (unsigned h = 0; h < 2; ++h) {
    for (unsigned j = 0; j < 64; ++j)
      t[h][j] = static_cast<std::uint8_t>(j % 2 ? 32 * h + j / 2 : 64);
  }
  return t;
})();

// The EUC-JP bytes of the (up to) 64 legacy bytes at in, stored at out (up to 128 bytes);
// returns how many legacy bytes it took.
T inline unsigned EucBytes(const std::uint8_t* in, const std::uint8_t* end, std::uint64_t& carry,
                           std::uint8_t* out, std::size_t& size) {
  const std::size_t left = static_cast<std::size_t>(end - in);
  const unsigned n = left < 64 ? static_cast<unsigned>(left) : 64;
  const std::uint64_t valid = LowBits(n);
  const __m512i bytes = _mm512_maskz_loadu_epi8(valid, in);
  if (_mm512_movepi8_mask(bytes) == 0 && carry == 0) {
    // ASCII that no lead byte before takes: the bytes themselves.
    Store64(out + size, bytes);
    size += n;
    return n;
  }
  const __m512i next =
      _mm512_maskz_loadu_epi8(LowBits(left > 65 ? 64 : static_cast<unsigned>(left - 1)), in + 1);
  const std::uint64_t leads = (InRange(bytes, 0x81, 0x9F) | InRange(bytes, 0xE0, 0xFC)) & valid;
  const std::uint64_t trail_class =
      (InRange(bytes, 0x40, 0x7E) | InRange(bytes, 0x80, 0xFC)) & valid;
  const std::uint64_t next_trail =
      left > 64 && (in[64] - 0x40u <= 0x7Eu - 0x40u || in[64] - 0x80u <= 0xFCu - 0x80u);
  const std::uint64_t carry_in = carry;
  const std::uint64_t taken = TakenBytes(leads, carry) & trail_class;
  // Lead bytes that start a step and whose next byte is taken.
  const std::uint64_t pair_leads =
      leads & ~(taken | carry_in) & (taken >> 1 | (carry & next_trail) << 63);
  const std::uint64_t shifted = InRange(bytes, 0xA1, 0xDF) & ~taken & valid;  // half-width katakana
  __m512i second = _mm512_add_epi8(bytes, _mm512_set1_epi8(96));
  second = _mm512_mask_add_epi8(second, _mm512_cmplt_epu8_mask(bytes, _mm512_set1_epi8(0x7F)),
                                second, _mm512_set1_epi8(1));
  second = _mm512_mask_sub_epi8(
      second, _mm512_cmpge_epu8_mask(bytes, _mm512_set1_epi8(static_cast<char>(0x9F))), second,
      _mm512_set1_epi8(94));
  __m512i first = Lookup128(kEucFirst, bytes);
  first = _mm512_mask_adds_epu8(
      first, _mm512_cmpge_epu8_mask(next, _mm512_set1_epi8(static_cast<char>(0x9F))), first,
      _mm512_set1_epi8(1));
  __m512i euc = _mm512_mask_mov_epi8(bytes, pair_leads, first);
  euc = _mm512_mask_mov_epi8(euc, taken, second);
  if (shifted == 0) {
    Store64(out + size, euc);
    size += n;
    return n;
  }
  const __m512i shift = _mm512_set1_epi8(static_cast<char>(0x8E));
  for (unsigned h = 0; h < 2; ++h) {
    const std::uint64_t keep = _pdep_u64(shifted >> 32 * h, 0x5555555555555555) |
                               _pdep_u64(valid >> 32 * h, 0xAAAAAAAAAAAAAAAA);
    const __m512i pairs = _mm512_permutex2var_epi8(euc, Table(kShiftInterleave[h]), shift);
    Store64(out + size, _mm512_maskz_compress_epi8(keep, pairs));
    size += static_cast<std::size_t>(__builtin_popcountll(keep));
  }
  return n;
}

}  // namespace

T char16_t* EncodeEucVector(std::string_view legacy, char16_t* out) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(legacy.data());
  const auto* const end = in + legacy.size();
  alignas(64) std::uint8_t bytes[2 * kChunk + 128];
  std::uint64_t carry = 0;
  while (in != end) {
    const auto* const stop = end - in > static_cast<std::ptrdiff_t>(kChunk) ? in + kChunk : end;
    std::size_t size = 0;
    while (in < stop) in += EucBytes(in, end, carry, bytes, size);
    // Every legacy byte left gives at least one unit of the result.
    out = PercentBuffer(bytes, size, static_cast<std::size_t>(end - in), out);
  }
  return out;
}

namespace {

// ---------------------------------------------------------------------------------------------
// "%u" encoding, 32 units a step. The digits of each unit u come from two byte permutes over
// its 16-bit lane: `low` holds the digits of u & 15 and u >> 8 & 15 (bytes 2i, 2i + 1), `high`
// those of u >> 4 & 15 and u >> 12.

// Bytes 0-2 of the constant source: "%", "u" and the zero high byte of every output unit.
inline constexpr Bytes64 kPercentU = ([]() consteval {
  Bytes64 t{};
  t[0] = '%';
  t[1] = 'u';
  return t;
})();

// When all 32 units are escaped: output vector k (units 32k to 32k + 31, six per record) from
// kPercentU and the digits of units 16 (k / 3) on, [low bytes 0-31, high bytes 0-31].
inline constexpr std::array<Bytes64, 6> kEscapeIndex = ([]() consteval {
  std::array<Bytes64, 6> t{};
  for (unsigned k = 0; k < 6; ++k) {
    for (unsigned j = 0; j < 64; ++j) {
      const unsigned q = 32 * k + j / 2, i = q / 6 - 16 * (k / 3), f = q % 6;
      const unsigned digit[6] = {0,         1, 64 + 32 + 2 * i + 1, 64 + 2 * i + 1, 64 + 32 + 2 * i,
                                 64 + 2 * i};
      t[k][j] = static_cast<std::uint8_t>(j % 2 ? 2 : digit[f]);
    }
  }
  return t;
})();

// Otherwise each unit becomes a record of six bytes: "%", "u" and its digits, or the unit and
// five zeros; slot vector k holds bytes 64k to 64k + 63 of the 192. The index takes fields 0
// and 1 from [first characters, "u" or 0] (i, 32 + i), the high digits from `high` (64 + 2i + 1,
// 64 + 2i) and the low ones, by a second, masked permute (kRecordLowDigit), from `low`.
inline constexpr std::array<Bytes64, 3> kRecordIndex = ([]() consteval {
  std::array<Bytes64, 3> t{};
  for (unsigned k = 0; k < 3; ++k) {
    for (unsigned j = 0; j < 64; ++j) {
      const unsigned s = 64 * k + j, i = s / 6, f = s % 6;
      const unsigned index[6] = {i, 32 + i, 64 + 2 * i + 1, 2 * i + 1, 64 + 2 * i, 2 * i};
      t[k][j] = static_cast<std::uint8_t>(index[f]);
    }
  }
  return t;
})();
inline constexpr std::array<std::uint64_t, 3> kRecordLowDigit = ([]() consteval {
  std::array<std::uint64_t, 3> t{};
  for (unsigned k = 0; k < 3; ++k) {
    for (unsigned j = 0; j < 64; ++j) {
      const unsigned f = (64 * k + j) % 6;
      if (f == 3 || f == 5) t[k] |= std::uint64_t{1} << j;
    }
  }
  return t;
})();

}  // namespace

T char16_t* EncodeUnicodeVector(std::u16string_view text, char16_t* out) {
  const char16_t* in = text.data();
  const char16_t* const end = in + text.size();
  const __m512i hex = Table(kHexDigits);
  while (in != end) {
    const std::size_t left = static_cast<std::size_t>(end - in);
    const unsigned n = left < 32 ? static_cast<unsigned>(left) : 32;
    const auto valid = static_cast<std::uint32_t>(LowBits(n));
    const __m512i u = _mm512_maskz_loadu_epi16(valid, in);
    const auto escaped = static_cast<std::uint32_t>(~Unreserved64(u, u)) & valid;
    const __m512i low = _mm512_permutexvar_epi8(u, hex);
    const __m512i high = _mm512_permutexvar_epi8(_mm512_srli_epi16(u, 4), hex);
    in += n;
    if (escaped == 0) {
      // A masked store measures three times slower than a plain one when the result streams
      // to memory: the plain one wherever the block is whole.
      if (n == 32) {
        Store64(out, u);
      } else {
        _mm512_mask_storeu_epi16(out, valid, u);
      }
      out += n;
      continue;
    }
    if (escaped == ~0u) {
      const __m512i digits[2] = {_mm512_shuffle_i64x2(low, high, _MM_SHUFFLE(1, 0, 1, 0)),
                                 _mm512_shuffle_i64x2(low, high, _MM_SHUFFLE(3, 2, 3, 2))};
      for (unsigned k = 0; k < 6; ++k) {
        Store64(out + 32 * k,
                _mm512_permutex2var_epi8(Table(kPercentU), Table(kEscapeIndex[k]), digits[k / 3]));
      }
      out += 192;
      continue;
    }
    // The first characters ("%" or the unit's own) and "u" or 0; digits only where escaped.
    const __m256i units = _mm512_cvtepi16_epi8(u);
    const __m256i first = _mm256_mask_mov_epi8(units, escaped, _mm256_set1_epi8('%'));
    const __m256i second = _mm256_maskz_mov_epi8(escaped, _mm256_set1_epi8('u'));
    const __m512i fields = _mm512_inserti64x4(_mm512_castsi256_si512(first), second, 1);
    const __m512i low_digits = _mm512_maskz_mov_epi16(escaped, low);
    const __m512i high_digits = _mm512_maskz_mov_epi16(escaped, high);
    // Every unit left gives at least one unit of the result.
    const bool exact = end - in < 64;
    for (unsigned k = 0; k < 3; ++k) {
      const __m512i index = Table(kRecordIndex[k]);
      __m512i slot = _mm512_permutex2var_epi8(fields, index, high_digits);
      slot = _mm512_mask_permutexvar_epi8(slot, kRecordLowDigit[k], index, low_digits);
      const std::uint64_t keep = _mm512_test_epi8_mask(slot, slot);
      out = StoreZeroExtended(_mm512_maskz_compress_epi8(keep, slot),
                              static_cast<unsigned>(__builtin_popcountll(keep)), exact, out);
    }
  }
  return out;
}

// Six units for each unit, one for each unreserved one.
T std::size_t UnicodeLengthVector(std::u16string_view text) {
  const char16_t* in = text.data();
  const char16_t* const end = in + text.size();
  std::size_t unreserved = 0;
  std::size_t blocks = 0;
  for (; end - in >= 64; in += 64, ++blocks) {
    unreserved +=
        static_cast<std::size_t>(__builtin_popcountll(Unreserved64(Load64(in), Load64(in + 32))));
  }
  return 6 * 64 * blocks - 5 * unreserved +
         UnicodeEncodedLength(std::u16string_view(in, static_cast<std::size_t>(end - in)));
}

}  // namespace modUrlEncode::internal::avx512

#undef T
#pragma GCC diagnostic pop
