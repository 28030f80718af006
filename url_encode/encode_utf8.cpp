// UTF-8 percent-encoding kernel.

#include <array>
#include <cstring>

#include "url_encode/char_classes.h"
#include "url_encode/dispatch.h"
#include "url_encode/internal.h"

namespace modUrlEncode::internal {
namespace {

// Stores the whole 8-byte table entry; the units past the triplet are padding that the next
// store overwrites. Only for a triplet that is followed by at least one more unit of room.
inline void PutTripletWide(char16_t* out, std::uint32_t byte) {
  std::memcpy(out, kTriplets[byte].units, sizeof(Triplet));
}

// Stores exactly the three units of the triplet.
inline void PutTriplet(char16_t* out, std::uint32_t byte) {
  std::memcpy(out, kTriplets[byte].units, 3 * sizeof(char16_t));
}

}  // namespace

char16_t* EncodeUtf8(std::u16string_view text, char16_t* out) {
  // Before each code unit at least nine units of the buffer are left: every unit written so
  // far used at most nine (a surrogate pair writes twelve for its two units).
  const char16_t* in = text.data();
  const char16_t* const end = in + text.size();
  while (in != end) {
    const std::uint32_t u = *in++;
    if (u < 0x80) {
      const AsciiOutput& entry = kPercentAscii[u];
      std::memcpy(out, entry.units, sizeof(AsciiOutput));
      out += entry.length;
    } else if (u < 0x800) {
      PutTripletWide(out, 0xC0 | (u >> 6));
      PutTriplet(out + 3, 0x80 | (u & 0x3F));
      out += 6;
    } else if ((u & 0xFC00) == 0xD800 && in != end && (*in & 0xFC00) == 0xDC00) {
      // A high surrogate followed by a low one: the four-byte form of the pair's code point.
      const std::uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (*in++ - 0xDC00);
      PutTripletWide(out, 0xF0 | (cp >> 18));
      PutTripletWide(out + 3, 0x80 | ((cp >> 12) & 0x3F));
      PutTripletWide(out + 6, 0x80 | ((cp >> 6) & 0x3F));
      PutTriplet(out + 9, 0x80 | (cp & 0x3F));
      out += 12;
    } else {
      // Every other unit, lone surrogates included, as the three-byte form of its value.
      std::memcpy(out, kUtf8ThreeByteLead[u >> 6].units, sizeof(TwoTriplets));
      PutTriplet(out + 6, 0x80 | (u & 0x3F));
      out += 9;
    }
  }
  return out;
}

}  // namespace modUrlEncode::internal

namespace modUrlEncode::internal {

// Without branches on the unit's class: each unit counts its own form (1 or 3 for ASCII, 6
// below 0x800, 9 from there up, lone surrogates included), and a high surrogate followed by a
// low one counts 6 less, so that the pair gives 12.
std::size_t Utf8EncodedLength(std::u16string_view text) {
  static constexpr std::array<std::uint8_t, 130> kLength = ([]() consteval {
    std::array<std::uint8_t, 130> table{};
    for (unsigned b = 0; b < 0x80; ++b) table[b] = static_cast<std::uint8_t>(kPercentAscii[b].length);
    table[128] = 6;
    table[129] = 9;
    return table;
  })();
  const char16_t* const p = text.data();
  const std::size_t n = text.size();
  std::size_t length = 0;
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t u = p[i];
    length += kLength[u < 0x80 ? u : 128 + (u >= 0x800)];
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    pairs += static_cast<std::size_t>(((p[i] & 0xFC00) == 0xD800) & ((p[i + 1] & 0xFC00) == 0xDC00));
  }
  return length - 6 * pairs;
}

}  // namespace modUrlEncode::internal
