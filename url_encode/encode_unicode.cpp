// "%u" encoding kernel.

#include <cstring>

#include "url_encode/char_classes.h"
#include "url_encode/dispatch.h"
#include "url_encode/internal.h"

namespace modUrlEncode::internal {

char16_t* EncodeUnicode(std::u16string_view text, char16_t* out) {
  for (const char16_t u : text) {
    if (u < 0x80) {
      // The character itself or its escape; the copy is always six units, the step 1 or 6.
      const UnicodeAsciiOutput& entry = kUnicodeAscii[u];
      std::memcpy(out, entry.units, sizeof(entry.units));
      out += entry.length;
    } else {
      // "%u", then the high byte's digits, then the low byte's.
      out[0] = u'%';
      out[1] = u'u';
      std::memcpy(out + 2, kHexPairs[u >> 8].data(), 2 * sizeof(char16_t));
      std::memcpy(out + 4, kHexPairs[u & 0xFF].data(), 2 * sizeof(char16_t));
      out += 6;
    }
  }
  return out;
}

}  // namespace modUrlEncode::internal

namespace modUrlEncode::internal {

std::size_t UnicodeEncodedLength(std::u16string_view text) {
  std::size_t length = 0;
  for (const char16_t u : text) length += u < 0x80 ? kUnicodeAscii[u].length : 6;
  return length;
}

}  // namespace modUrlEncode::internal
