#pragma once
// The charsets that this program converts by itself on every system, without the system's
// conversion: UTF-16 and UTF-32 (either byte order, or a byte order mark), US-ASCII, and code
// page 932 decoding on the tables of codepage/cp932.h. They follow the contract of
// platform/charset.h: a character that the charset cannot hold, and a lone surrogate, encode as
// "?" (a surrogate pair is one character); U+DC80..U+DCFF encode as the byte they escape; invalid
// bytes decode as InvalidBytes says.

#include <cstddef>
#include <string>
#include <string_view>

#include "codepage/utf16.h"
#include "platform/charset.h"
#include "platform/text/charset_table.h"

namespace platform {

using codepage::InvalidUnit;

enum class ByteOrder { kLittleEndian, kBigEndian };

// UTF-16 in byte order, with a byte order mark first when mark is set. Example: u"a" in
// little-endian gives "a\0".
std::string EncodeUtf16(std::u16string_view text, ByteOrder order, bool mark);
// UTF-16 in byte order. An unpaired surrogate or an odd last byte is one invalid unit: one U+FFFD,
// or the escapes of its bytes.
std::u16string DecodeUtf16(std::string_view bytes, ByteOrder order, InvalidBytes invalid);
// UTF-16 in the order that a byte order mark gives, which is dropped; little-endian without one.
std::u16string DecodeUtf16WithMark(std::string_view bytes, InvalidBytes invalid);

// UTF-32 as UTF-16 above. A unit above U+10FFFF, a surrogate or a cut last unit is one invalid
// unit.
std::string EncodeUtf32(std::u16string_view text, ByteOrder order, bool mark);
std::u16string DecodeUtf32(std::string_view bytes, ByteOrder order, InvalidBytes invalid);
std::u16string DecodeUtf32WithMark(std::string_view bytes, InvalidBytes invalid);

// UTF-8, straight to and from UTF-16, ASCII runs copied sixteen bytes at a time. A byte that
// does not start a valid sequence (an overlong form, a surrogate, a code point above U+10FFFF, a
// sequence cut short) is one invalid unit, and decoding resumes at the next byte.
// Example: DecodeUtf8("a\xE3\x81\x82\xE3\x81", kReplace) gives u"a\u3042\uFFFD\uFFFD".
std::string EncodeUtf8(std::u16string_view text);
std::u16string DecodeUtf8(std::string_view bytes, InvalidBytes invalid);

// US-ASCII: bytes 0x80 to 0xFF are invalid.
std::string EncodeAscii(std::u16string_view text);
std::u16string DecodeAscii(std::string_view bytes, InvalidBytes invalid);

// Code page 932 as FromLegacyBytes decodes it, invalid bytes as `invalid` says.
std::u16string DecodeCp932(std::string_view bytes, InvalidBytes invalid);

// Walks text for an encoder of the system's own that takes no surrogate but in valid pairs, and
// those only when pairs is set: system(run) for each run that it takes, and for each surrogate
// between them the bytes that the program writes itself, appended to out: a byte escape's byte,
// else "?" (one for a pair).
template <typename System>
void ForEachSystemRun(std::u16string_view text, bool pairs, System&& system, std::string& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size()) {
      if (!codepage::IsSurrogate(text[end])) {
        ++end;
      } else if (pairs && codepage::PairAt(text, end)) {
        end += 2;
      } else {
        break;
      }
    }
    if (end != i) {
      system(text.substr(i, end - i));
      i = end;
      continue;
    }
    const char16_t c = text[i];
    if (codepage::IsByteEscape(c)) {
      out += codepage::EscapedByte(c);
      ++i;
    } else {
      out += '?';
      i += codepage::PairAt(text, i) ? 2 : 1;
    }
  }
}

// Whether the program converts charsets of this kind itself: every kind but kNone and the
// system's own.
constexpr bool IsPortable(charsets::Conversion conversion) {
  using enum charsets::Conversion;
  return conversion != kNone && conversion != kSystem && conversion != kSystemAsciiRuns;
}

// text, or bytes, converted as a portable kind says. Throws std::logic_error for a kind that is
// not portable.
std::string EncodeAs(charsets::Conversion conversion, std::u16string_view text);
std::u16string DecodeAs(charsets::Conversion conversion, std::string_view bytes,
                        InvalidBytes invalid);

}  // namespace platform
