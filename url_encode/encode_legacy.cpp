// Percent-encoding kernels over code page 932 bytes: as they are (Shift_JIS) and converted to
// EUC-JP.

#include <array>
#include <cstring>

#include "url_encode/char_classes.h"
#include "url_encode/internal.h"

namespace modUrlEncode::internal {
namespace {

inline void PutTriplet(char16_t* out, std::uint32_t byte) {
  std::memcpy(out, kTriplets[byte].units, 3 * sizeof(char16_t));
}

// The triplet of the EUC-JP first byte of a pair, indexed by lead * 2 + (trail >= 0x9F): the
// first byte depends on nothing else.
constexpr std::array<Triplet, 512> kEucFirstTriplets = ([]() consteval {
  std::array<Triplet, 512> table{};
  for (unsigned lead = 0; lead < 256; ++lead) {
    for (unsigned high_trail = 0; high_trail < 2; ++high_trail) {
      const auto lead_byte = static_cast<std::uint8_t>(lead);
      const std::uint8_t trail = high_trail ? 0x9F : 0x40;
      table[lead * 2 + high_trail] = kTriplets[EucPairFromSjis(lead_byte, trail).first];
    }
  }
  return table;
})();

// The triplet of the EUC-JP second byte of a pair, indexed by the trail byte alone.
constexpr std::array<Triplet, 256> kEucSecondTriplets = ([]() consteval {
  std::array<Triplet, 256> table{};
  for (unsigned trail = 0; trail < 256; ++trail) {
    table[trail] = kTriplets[EucPairFromSjis(0x81, static_cast<std::uint8_t>(trail)).second];
  }
  return table;
})();

// kSjisLead as one flag per byte.
constexpr std::array<bool, 256> kIsSjisLead = ([]() consteval {
  std::array<bool, 256> table{};
  for (unsigned b = 0; b < 256; ++b) table[b] = kSjisLead.Has(b);
  return table;
})();

// What the EUC-JP encoder does with a byte that starts a step, from the byte classes.
enum class EucStep : std::uint8_t { kAscii, kKatakana, kLead, kSingle };

constexpr std::array<EucStep, 256> kEucSteps = ([]() consteval {
  std::array<EucStep, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    table[b] = b < 0x80                    ? EucStep::kAscii
               : kHalfWidthKatakana.Has(b) ? EucStep::kKatakana
               : kEucLead.Has(b)           ? EucStep::kLead
                                           : EucStep::kSingle;
  }
  return table;
})();

// kEucTrail as one flag per byte.
constexpr std::array<bool, 256> kIsEucTrail = ([]() consteval {
  std::array<bool, 256> table{};
  for (unsigned b = 0; b < 256; ++b) table[b] = kEucTrail.Has(b);
  return table;
})();

}  // namespace

char16_t* EncodeSjis(std::string_view legacy, char16_t* out) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(legacy.data());
  const auto* const end = in + legacy.size();
  while (in != end) {
    const std::uint32_t b = *in++;
    if (b < 0x80) {
      // ASCII is never a lead byte; the table gives "+", the character or its triplet. Three
      // units are copied whatever the length: each byte left has three units of room.
      const AsciiOutput& entry = kPercentAscii[b];
      std::memcpy(out, entry.units, sizeof(entry.units));
      out += entry.length;
    } else if (kIsSjisLead[b] && in != end) {
      // The byte after a lead byte is written as a triplet whatever its value. The first
      // store's padding unit is overwritten by the second triplet.
      std::memcpy(out, kTriplets[b].units, sizeof(Triplet));
      PutTriplet(out + 3, *in++);
      out += 6;
    } else {
      PutTriplet(out, b);
      out += 3;
    }
  }
  return out;
}

char16_t* EncodeEuc(std::string_view legacy, char16_t* out) {
  // Six units per code unit suffice, and at least six are left at every step: a code unit
  // (or surrogate pair) gives one byte, which writes at most six units, or a lead byte and a
  // trail byte. A step that starts at such a lead byte takes the pair and writes six; when the
  // lead byte went with the byte before it, only its trail byte starts a step of its own, again
  // six at most. So the steps that start in the first k code units write at most 6k units.
  const auto* in = reinterpret_cast<const std::uint8_t*>(legacy.data());
  const auto* const end = in + legacy.size();
  while (in != end) {
    const std::uint32_t b = *in++;
    switch (kEucSteps[b]) {
      case EucStep::kAscii: {
        const AsciiOutput& entry = kPercentAscii[b];
        std::memcpy(out, entry.units, sizeof(entry.units));
        out += entry.length;
        continue;
      }
      case EucStep::kKatakana:
        // Single shift 2, then the katakana's own byte.
        PutTriplet(out, 0x8E);
        PutTriplet(out + 3, b);
        out += 6;
        continue;
      case EucStep::kLead:
        if (in != end && kIsEucTrail[*in]) {
          // EucPairFromSjis through its two tables; the first store's padding is overwritten.
          const std::uint32_t t = *in++;
          std::memcpy(out, kEucFirstTriplets[b * 2 + (t >= 0x9F)].units, sizeof(Triplet));
          std::memcpy(out + 3, kEucSecondTriplets[t].units, 3 * sizeof(char16_t));
          out += 6;
          continue;
        }
        break;  // a lead byte at the end or without a trail byte: a single triplet
      case EucStep::kSingle:
        break;  // 0x80, 0xA0, 0xFD-0xFF
    }
    PutTriplet(out, b);
    out += 3;
  }
  return out;
}

}  // namespace modUrlEncode::internal
