// Percent-decoding kernel.

#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codepage/cp932.h"
#include "codepage/utf16.h"
#include "url_encode/char_classes.h"
#include "url_encode/internal.h"

namespace modUrlEncode::internal {
namespace {

// The value of a hexadecimal digit, or kNotHex.
inline std::uint32_t HexValue(char16_t c) { return kHexValue[c < 0xFF ? c : 0xFF]; }

inline bool IsPlainAscii(char16_t c) { return c < 0x80 && c != u'%'; }

// Decodes the plain ASCII characters among the eight units at in, up to the first other one,
// and returns how many there were. Stores eight bytes at out whatever the count; the bytes past
// the plain ones are overwritten by the following steps.
inline std::size_t DecodePlainBlock(const char16_t* in, std::uint8_t* out) {
#if defined(__SSE2__)
  const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  // Units from 0x80 up compare as signed values above 0x7F after the sign bit is flipped.
  const __m128i flipped = _mm_xor_si128(units, _mm_set1_epi16(-0x8000));
  const __m128i other = _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('%')),
                                     _mm_cmpgt_epi16(flipped, _mm_set1_epi16(-0x8000 + 0x7F)));
  const __m128i plus = _mm_cmpeq_epi16(units, _mm_set1_epi16('+'));
  const __m128i bytes = _mm_xor_si128(units, _mm_and_si128(plus, _mm_set1_epi16('+' ^ ' ')));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(bytes, bytes));
  const auto mask = static_cast<unsigned>(_mm_movemask_epi8(other)) | 0x10000u;
  return static_cast<std::size_t>(__builtin_ctz(mask)) / 2;
#else
  for (std::size_t i = 0; i < 8; ++i) {
    if (!IsPlainAscii(in[i])) return i;
    out[i] = kPlainAsciiByte[in[i]];
  }
  return 8;
#endif
}

}  // namespace

const char16_t* DecodeSpecial(const char16_t* in, const char16_t* end, std::uint8_t*& out) {
  if (*in == u'%') {
    const std::ptrdiff_t left = end - in;
    const std::uint32_t high = left > 1 ? HexValue(in[1]) : kNotHex;
    const std::uint32_t low = left > 2 ? HexValue(in[2]) : kNotHex;
    if ((high | low) < 16) {
      *out++ = static_cast<std::uint8_t>(high << 4 | low);
      return in + 3;
    }
    if (high < 16) {
      *out++ = static_cast<std::uint8_t>(high);
      return in + 2;
    }
    *out++ = '%';
    return in + 1;
  }
  // A surrogate pair is one character and converts as one.
  const std::size_t length =
      codepage::IsHighSurrogate(*in) && in + 1 != end && codepage::IsLowSurrogate(in[1]) ? 2 : 1;
  const std::uint16_t code = codepage::LegacyCode(std::u16string_view(in, length));
  if (code <= 0xFF) *out++ = static_cast<std::uint8_t>(code);
  return in + length;
}

std::size_t Decode(std::u16string_view text, std::uint8_t* out) {
  const char16_t* in = text.data();
  const char16_t* const end = in + text.size();
  std::uint8_t* const start = out;
  // out never runs ahead of in (no step stores more bytes than it reads units), so the block
  // store of eight bytes stays inside the n-byte output while eight units are left.
  while (end - in >= 8) {
    const std::size_t plain = DecodePlainBlock(in, out);
    in += plain;
    out += plain;
    if (plain == 8) continue;
    // A run of complete escapes. Both digit units are tested and looked up together, as the
    // halves of one 32-bit value; neither may have bits above ASCII.
    const char16_t* const run = in;
    while (end - in >= 3 && *in == u'%') {
      const std::uint32_t digits = in[1] | static_cast<std::uint32_t>(in[2]) << 16;
      const std::uint32_t value = kHexPairValue[(digits & 0x7F) | ((digits >> 9) & 0x3F80)];
      if (((digits & 0xFF80FF80) | (value & kNotHexPair)) != 0) break;
      *out++ = static_cast<std::uint8_t>(value);
      in += 3;
    }
    if (in == run) in = DecodeSpecial(in, end, out);
  }
  while (in != end) {
    if (IsPlainAscii(*in)) {
      *out++ = kPlainAsciiByte[*in++];
    } else {
      in = DecodeSpecial(in, end, out);
    }
  }
  return static_cast<std::size_t>(out - start);
}

}  // namespace modUrlEncode::internal
