// UTF-8 percent-encoding kernel.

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

std::size_t Utf8EncodedLength(std::u16string_view text) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint32_t u = text[i];
    if (u < 0x80) {
      length += kPercentAscii[u].length;
    } else if (u < 0x800) {
      length += 6;
    } else if ((u & 0xFC00) == 0xD800 && i + 1 < text.size() && (text[i + 1] & 0xFC00) == 0xDC00) {
      length += 12;
      ++i;
    } else {
      length += 9;
    }
  }
  return length;
}

}  // namespace modUrlEncode::internal
