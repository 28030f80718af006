#pragma once
// Byte and character classes of the URL codec, and the output tables built from them.
//
// Every class is one constexpr 256-bit bitmap over byte values, built at compile time by a
// consteval lambda that names each range it adds. The lookup tables of the kernels (percent
// triplets, per-byte output and digit values) are built from those bitmaps in the same way,
// so each class is defined once.

#include <array>
#include <cstdint>

namespace modUrlEncode::internal {

// A set of byte values: bit b & 63 of word b >> 6 is set when b is a member.
struct ByteSet {
  std::array<std::uint64_t, 4> words{};

  constexpr bool Has(std::uint32_t b) const { return (words[b >> 6] >> (b & 63)) & 1; }
  constexpr ByteSet& Add(std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t b = first; b <= last; ++b) words[b >> 6] |= std::uint64_t{1} << (b & 63);
    return *this;
  }
};

// Copied unchanged by every encoder (all members are ASCII).
inline constexpr ByteSet kUnreserved = ([]() consteval {
  ByteSet set;
  set.Add('*', '*');  // 0x2A asterisk
  set.Add('-', '.');  // 0x2D hyphen-minus, 0x2E full stop
  set.Add('0', '9');  // 0x30-0x39 digits
  set.Add('@', 'Z');  // 0x40 commercial at, 0x41-0x5A upper-case letters
  set.Add('_', '_');  // 0x5F low line
  set.Add('a', 'z');  // 0x61-0x7A lower-case letters
  return set;
})();

// Digits of a percent escape; the decoder accepts both cases.
inline constexpr ByteSet kHexDigit = ([]() consteval {
  ByteSet set;
  set.Add('0', '9');  // 0x30-0x39 digits
  set.Add('A', 'F');  // 0x41-0x46 upper-case digits
  set.Add('a', 'f');  // 0x61-0x66 lower-case digits
  return set;
})();

// First bytes that the Shift_JIS encoder pairs with the next byte: the JIS X 0208 rows only.
inline constexpr ByteSet kSjisLead = ([]() consteval {
  ByteSet set;
  set.Add(0x81, 0x9F);  // rows 1-62
  set.Add(0xE0, 0xEF);  // rows 63-94
  return set;
})();

// Single-byte half-width katakana of code page 932; EUC-JP writes them after 0x8E.
inline constexpr ByteSet kHalfWidthKatakana = ([]() consteval {
  ByteSet set;
  set.Add(0xA1, 0xDF);  // half-width ideographic full stop to semi-voiced sound mark
  return set;
})();

// First bytes that the EUC-JP encoder converts as a pair.
inline constexpr ByteSet kEucLead = ([]() consteval {
  ByteSet set;
  set.Add(0x81, 0x9F);  // JIS X 0208 rows 1-62
  set.Add(0xE0, 0xEF);  // JIS X 0208 rows 63-94
  set.Add(0xF0, 0xF9);  // user-defined rows
  set.Add(0xFA, 0xFC);  // vendor extension rows
  return set;
})();

// Second bytes of a code page 932 double-byte character.
inline constexpr ByteSet kEucTrail = ([]() consteval {
  ByteSet set;
  set.Add(0x40, 0x7E);  // below DEL
  set.Add(0x80, 0xFC);  // above DEL
  return set;
})();

inline constexpr char16_t kUpperHex[] = u"0123456789ABCDEF";

// A percent triplet in the first three units; the fourth is padding so that a triplet can be
// stored as one 8-byte word when the next output overwrites the padding.
struct Triplet {
  char16_t units[4];
};

// kTriplets[b] is "%" and b as two upper-case hexadecimal digits.
inline constexpr std::array<Triplet, 256> kTriplets = ([]() consteval {
  std::array<Triplet, 256> table{};
  for (unsigned b = 0; b < 256; ++b) table[b] = {{u'%', kUpperHex[b >> 4], kUpperHex[b & 15], 0}};
  return table;
})();

// The first two triplets of the three-byte UTF-8 form of every code unit u from 0x800 up,
// indexed by u >> 6: "%E" and u's top four bits, then the triplet of 0x80 | (u >> 6 & 0x3F).
// The last two units are padding, so that an entry is stored as one 16-byte block.
struct TwoTriplets {
  char16_t units[8];
};

inline constexpr std::array<TwoTriplets, 1024> kUtf8ThreeByteLead = ([]() consteval {
  std::array<TwoTriplets, 1024> table{};
  for (unsigned v = 0; v < 1024; ++v) {
    const unsigned b1 = 0xE0 | (v >> 6);
    const unsigned b2 = 0x80 | (v & 0x3F);
    table[v] = {{u'%', kUpperHex[b1 >> 4], kUpperHex[b1 & 15], u'%', kUpperHex[b2 >> 4],
                 kUpperHex[b2 & 15], 0, 0}};
  }
  return table;
})();

// What the percent-encoders write for one ASCII byte: the character itself (unreserved), "+"
// (space) or the triplet. length is 1 or 3; units past it are padding that later output
// overwrites, so the entry can be stored as one 8-byte word.
struct AsciiOutput {
  char16_t units[3];
  char16_t length;
};

inline constexpr std::array<AsciiOutput, 128> kPercentAscii = ([]() consteval {
  std::array<AsciiOutput, 128> table{};
  for (unsigned b = 0; b < 128; ++b) {
    const auto c = static_cast<char16_t>(b);
    if (b == ' ') {
      table[b] = {{u'+', 0, 0}, 1};
    } else if (kUnreserved.Has(b)) {
      table[b] = {{c, 0, 0}, 1};
    } else {
      table[b] = {{u'%', kUpperHex[b >> 4], kUpperHex[b & 15]}, 3};
    }
  }
  return table;
})();

// kHexPairs[b] is b as two upper-case hexadecimal digits (the "%u" escape's halves).
inline constexpr std::array<std::array<char16_t, 2>, 256> kHexPairs = ([]() consteval {
  std::array<std::array<char16_t, 2>, 256> table{};
  for (unsigned b = 0; b < 256; ++b) table[b] = {kUpperHex[b >> 4], kUpperHex[b & 15]};
  return table;
})();

// The value of each byte as a hexadecimal digit, or kNotHex. The decoder looks code units
// above 0xFF up at 0xFF, which is no digit.
inline constexpr std::uint8_t kNotHex = 0x80;
inline constexpr std::array<std::uint8_t, 256> kHexValue = ([]() consteval {
  std::array<std::uint8_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    if (!kHexDigit.Has(c)) {
      table[c] = kNotHex;
    } else if (c <= '9') {
      table[c] = static_cast<std::uint8_t>(c - '0');
    } else {
      table[c] = static_cast<std::uint8_t>((c | 0x20) - 'a' + 10);
    }
  }
  return table;
})();

// The byte of a two-digit escape, indexed by its digit characters d1 and d2 (both ASCII) as
// d1 | d2 << 7; kNotHexPair when either is not a hexadecimal digit.
inline constexpr std::uint16_t kNotHexPair = 0x100;
inline constexpr std::array<std::uint16_t, 1 << 14> kHexPairValue = ([]() consteval {
  std::array<std::uint16_t, 1 << 14> table{};
  for (unsigned d2 = 0; d2 < 128; ++d2) {
    for (unsigned d1 = 0; d1 < 128; ++d1) {
      const unsigned high = kHexValue[d1];
      const unsigned low = kHexValue[d2];
      table[d1 | d2 << 7] =
          static_cast<std::uint16_t>((high | low) < 16 ? high << 4 | low : kNotHexPair);
    }
  }
  return table;
})();

// The byte the decoder stores for a plain ASCII character: "+" is a space, and code page 932
// writes every other ASCII character as itself.
inline constexpr std::array<std::uint8_t, 128> kPlainAsciiByte = ([]() consteval {
  std::array<std::uint8_t, 128> table{};
  for (unsigned c = 0; c < 128; ++c) table[c] = static_cast<std::uint8_t>(c == '+' ? ' ' : c);
  return table;
})();

// What the "%u" encoder writes for one ASCII code unit: the character itself (unreserved) or
// "%u00" and its two digits. length is 1 or 6; units past it are not part of the output.
struct UnicodeAsciiOutput {
  char16_t units[6];
  char16_t length;
};

inline constexpr std::array<UnicodeAsciiOutput, 128> kUnicodeAscii = ([]() consteval {
  std::array<UnicodeAsciiOutput, 128> table{};
  for (unsigned b = 0; b < 128; ++b) {
    if (kUnreserved.Has(b)) {
      table[b] = {{static_cast<char16_t>(b), 0, 0, 0, 0, 0}, 1};
    } else {
      table[b] = {{u'%', u'u', u'0', u'0', kUpperHex[b >> 4], kUpperHex[b & 15]}, 6};
    }
  }
  return table;
})();

}  // namespace modUrlEncode::internal
