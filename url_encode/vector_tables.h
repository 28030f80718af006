#pragma once
// Tables of the SSE4.1 and AVX2 vector kernels (vector_kernels.inc), built at compile time from the
// byte classes and output tables of char_classes.h.

#include <array>
#include <bit>
#include <cstdint>

#include "url_encode/char_classes.h"
#include "url_encode/internal.h"

namespace modUrlEncode::internal {

// kUnreserved as a nibble bitmap for byte shuffles: bit h of kUnreservedByLowNibble[l] is set
// when the byte h * 16 + l is unreserved, and kHighNibbleBit[h] is bit h. Bytes from 0x80 up have
// no bit (kHighNibbleBit[h] is 0 from 8 on): none of them is unreserved.
alignas(16) inline constexpr std::array<std::uint8_t, 16> kUnreservedByLowNibble = ([]() consteval {
  std::array<std::uint8_t, 16> table{};
  for (unsigned b = 0; b < 0x80; ++b) {
    if (kUnreserved.Has(b))
      table[b & 15] = static_cast<std::uint8_t>(table[b & 15] | 1u << (b >> 4));
  }
  return table;
})();

alignas(16) inline constexpr std::array<std::uint8_t, 16> kHighNibbleBit = ([]() consteval {
  std::array<std::uint8_t, 16> table{};
  for (unsigned h = 0; h < 8; ++h) table[h] = static_cast<std::uint8_t>(1u << h);
  return table;
})();

static_assert(([]() consteval {
                for (unsigned b = 0x80; b < 0x100; ++b) {
                  if (kUnreserved.Has(b)) return false;
                }
                return true;
              })(),
              "the nibble bitmap has no bit for bytes from 0x80 up");

// The per-unit UTF-8 step without branches on the unit's class. A unit u is looked up at
// u (ASCII) or 0x80 + (u >> 6): the entry's units are the character, "+", the triplet, the
// lead triplet of a two-byte form or the two lead triplets of a three-byte form; the last
// triplet (0x80 | (u & 0x3F)) follows at `prefix`, and `length` units are the output (for ASCII
// the last triplet is padding).
struct Utf8Step {
  char16_t units[8];
};
struct Utf8StepShape {
  std::uint8_t prefix;
  std::uint8_t length;
};

inline constexpr std::size_t kUtf8Steps = 0x80 + 1024;

inline constexpr std::array<Utf8Step, kUtf8Steps> kUtf8StepUnits = ([]() consteval {
  std::array<Utf8Step, kUtf8Steps> table{};
  for (unsigned b = 0; b < 0x80; ++b) {
    for (int i = 0; i < 3; ++i) table[b].units[i] = kPercentAscii[b].units[i];
  }
  for (unsigned v = 2; v < 1024; ++v) {
    Utf8Step& step = table[0x80 + v];
    if (v < 32) {
      for (int i = 0; i < 3; ++i) step.units[i] = kTriplets[0xC0 | v].units[i];
    } else {
      for (int i = 0; i < 6; ++i) step.units[i] = kUtf8ThreeByteLead[v].units[i];
    }
  }
  return table;
})();

inline constexpr std::array<Utf8StepShape, kUtf8Steps> kUtf8StepShapes = ([]() consteval {
  std::array<Utf8StepShape, kUtf8Steps> table{};
  for (unsigned b = 0; b < 0x80; ++b) {
    table[b] = {static_cast<std::uint8_t>(kPercentAscii[b].length),
                static_cast<std::uint8_t>(kPercentAscii[b].length)};
  }
  for (unsigned v = 0; v < 1024; ++v)
    table[0x80 + v] = v < 32 ? Utf8StepShape{3, 6} : Utf8StepShape{6, 9};
  return table;
})();

// Shuffle controls that write four ASCII bytes from a register holding, for bytes 0-3, the
// first character (itself, "+" or "%") at 2i, the high digit at 2i + 1 and the low digit at
// 8 + i: indexed by which of the four are escaped (bit i), the bytes of their output in order
// (1 or 3 each), then 0x80. kAsciiGroupLength gives the number of output bytes.
inline constexpr std::array<std::array<std::uint8_t, 16>, 16> kAsciiGroupShuffle = ([]() consteval {
  std::array<std::array<std::uint8_t, 16>, 16> table{};
  for (unsigned mask = 0; mask < 16; ++mask) {
    unsigned n = 0;
    for (unsigned i = 0; i < 4; ++i) {
      table[mask][n++] = static_cast<std::uint8_t>(2 * i);
      if (mask >> i & 1) {
        table[mask][n++] = static_cast<std::uint8_t>(2 * i + 1);
        table[mask][n++] = static_cast<std::uint8_t>(8 + i);
      }
    }
    while (n < 16) table[mask][n++] = 0x80;
  }
  return table;
})();

inline constexpr std::array<std::uint8_t, 16> kAsciiGroupLength = ([]() consteval {
  std::array<std::uint8_t, 16> table{};
  for (unsigned mask = 0; mask < 16; ++mask) {
    table[mask] = static_cast<std::uint8_t>(4 + 2 * std::popcount(mask));
  }
  return table;
})();

// The branch-free EUC-JP step at byte b with next byte t (blocks with half-width katakana): the
// first three units at kEucFirst[index], the next three at kEucSecond[index2], and
// kEucLength[b] units (6 for a pair). index is b * 2 + (t >= 0x9F) for a pair and 512 + b for
// any other step; index2 is t for a pair and 256 + b otherwise.
inline constexpr std::array<Triplet, 768> kEucFirst = ([]() consteval {
  std::array<Triplet, 768> table{};
  for (unsigned lead = 0; lead < 256; ++lead) {
    for (unsigned high = 0; high < 2; ++high) {
      const std::uint8_t trail = high ? 0x9F : 0x40;
      table[lead * 2 + high] =
          kTriplets[EucPairFromSjis(static_cast<std::uint8_t>(lead), trail).first];
    }
  }
  for (unsigned b = 0; b < 256; ++b) {
    Triplet& t = table[512 + b];
    if (b < 0x80) {
      t = {{kPercentAscii[b].units[0], kPercentAscii[b].units[1], kPercentAscii[b].units[2], 0}};
    } else if (kHalfWidthKatakana.Has(b)) {
      t = kTriplets[0x8E];
    } else {
      t = kTriplets[b];
    }
  }
  return table;
})();

inline constexpr std::array<Triplet, 512> kEucSecond = ([]() consteval {
  std::array<Triplet, 512> table{};
  for (unsigned trail = 0; trail < 256; ++trail) {
    table[trail] = kTriplets[EucPairFromSjis(0x81, static_cast<std::uint8_t>(trail)).second];
  }
  for (unsigned b = 0; b < 256; ++b) table[256 + b] = kTriplets[b];
  return table;
})();

// Output length of a step that is not a pair, by its byte.
inline constexpr std::array<std::uint8_t, 256> kEucSingleLength = ([]() consteval {
  std::array<std::uint8_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    table[b] = static_cast<std::uint8_t>(b < 0x80                    ? kPercentAscii[b].length
                                         : kHalfWidthKatakana.Has(b) ? 6
                                                                     : 3);
  }
  return table;
})();

// Flags per byte, kLegacyFlags[b]: whether b opens or closes an EUC-JP pair.
inline constexpr std::uint8_t kEucLeadFlag = 1;   // opens an EUC-JP pair
inline constexpr std::uint8_t kEucTrailFlag = 2;  // closes an EUC-JP pair

inline constexpr std::array<std::uint8_t, 256> kLegacyFlags = ([]() consteval {
  std::array<std::uint8_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    table[b] = static_cast<std::uint8_t>((kEucLead.Has(b) ? kEucLeadFlag : 0) |
                                         (kEucTrail.Has(b) ? kEucTrailFlag : 0));
  }
  return table;
})();

}  // namespace modUrlEncode::internal
