/*
 * Converts text held as UTF-16 code units to and from the bytes of UTF-8, UTF-16, UTF-32, ASCII
 * and code page 932, and picks the converter for a row of the charset table in EncodeAs and
 * DecodeAs. Decoders turn bytes that form no character into U+FFFD or, if asked, into byte
 * escapes, surrogate units that each stand for one raw byte; the encoders here write such an
 * escape back as that byte. The encoders therefore look for a surrogate pair first, an escape next
 * and a lone surrogate last. The functions share no state, and the system's own conversions are
 * refused with std::logic_error.
 */
#include "platform/text/converters.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "codepage/append_written.h"
#include "codepage/ascii.h"
#include "codepage/cp932.h"
#include "codepage/eucjp_ms.h"

namespace platform {
namespace {

constexpr char kQuestionMark = '?';
constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool IsBigEndian(ByteOrder order) { return order == ByteOrder::kBigEndian; }

// Appends the invalid unit of `length` bytes at bytes[i]: one U+FFFD, or the escapes of its bytes.
void AppendInvalid(std::string_view bytes, std::size_t i, std::size_t length, InvalidBytes invalid,
                   std::u16string& out) {
  if (invalid == InvalidBytes::kReplace) {
    out += codepage::kReplacementCharacter;
    return;
  }
  // Escaping adds one unit per byte, so an invalid UTF-32 unit becomes four units where replacing
  // it gives one.
  for (std::size_t k = 0; k < length; ++k) out += codepage::ByteEscape(bytes[i + k]);
}

// Splits the unit by value, so the result does not depend on the byte order of the machine.
// Example: U+3042 is written 30 42 in big-endian order and 42 30 in little-endian order.
void AppendUtf16Unit(char16_t unit, ByteOrder order, std::string& out) {
  const char high = static_cast<char>(unit >> 8);
  const char low = static_cast<char>(unit & 0xFF);
  out += IsBigEndian(order) ? high : low;
  out += IsBigEndian(order) ? low : high;
}

// Reads bytes[i] and bytes[i + 1], so the caller must have checked that both exist. The casts to
// unsigned char keep a byte such as 0xFF from being extended with its sign and spilling into the
// other half.
char16_t Utf16UnitAt(std::string_view bytes, std::size_t i, ByteOrder order) {
  const auto first = static_cast<unsigned char>(bytes[i]);
  const auto second = static_cast<unsigned char>(bytes[i + 1]);
  return static_cast<char16_t>(IsBigEndian(order) ? first << 8 | second : second << 8 | first);
}

// Example: U+1F600 is written 00 01 F6 00 in big-endian order (shifts 24, 16, 8, 0) and 00 F6 01
// 00 in little-endian order (shifts 0, 8, 16, 24).
void AppendUtf32Unit(char32_t unit, ByteOrder order, std::string& out) {
  for (int k = 0; k < 4; ++k) {
    const int shift = IsBigEndian(order) ? 24 - 8 * k : 8 * k;
    out += static_cast<char>((unit >> shift) & 0xFF);
  }
}

// The reverse of AppendUtf32Unit; four bytes must remain from i. The result may be any 32-bit
// value, and DecodeUtf32 checks its range.
char32_t Utf32UnitAt(std::string_view bytes, std::size_t i, ByteOrder order) {
  char32_t unit = 0;
  for (int k = 0; k < 4; ++k) {
    const int shift = IsBigEndian(order) ? 24 - 8 * k : 8 * k;
    unit |= static_cast<char32_t>(static_cast<unsigned char>(bytes[i + k])) << shift;
  }
  return unit;
}

// Text as the code points of its characters, each written by put(code point, out), with a byte
// order mark first when mark is set; a byte escape is its byte as it is, and a lone surrogate
// "?". unit_bytes is the size of a code unit, for the room reserved.
template <typename Put>
std::string EncodeCodePoints(std::u16string_view text, std::size_t unit_bytes, bool mark, Put put) {
  std::string out;
  out.reserve((text.size() + 1) * unit_bytes);
  // The mark goes through put like any character, which gives it the byte order of the text after
  // it: FE FF or FF FE in UTF-16.
  if (mark) put(U'\uFEFF', out);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // The pair test has to come first: both halves of a valid pair are surrogates too and would
    // otherwise end up in the branches for lone ones.
    if (codepage::PairAt(text, i)) {
      // Example: D83D DE00 gives high 0x3D and low 0x200, hence 0x10000 + 0xF600 = U+1F600. The
      // ++i takes the low half, so the loop does not meet it again.
      const char32_t high = c - 0xD800u;
      const char32_t low = text[++i] - 0xDC00u;
      put(0x10000 + (high << 10 | low), out);
    } else if (codepage::IsByteEscape(c)) {
      // Written past put as a single byte, not as a whole code unit: the two escapes of an invalid
      // UTF-16 unit give back exactly its two bytes.
      out += codepage::EscapedByte(c);
    } else if (codepage::IsSurrogate(c)) {
      put(U'?', out);
    } else {
      put(c, out);
    }
  }
  return out;
}

// Bytes after their byte order mark and the order it gives; little-endian, all bytes, without
// one.
struct MarkedBytes {
  std::string_view rest;
  ByteOrder order;
};
// Neither mark of a pair is a prefix of the other, so the order of the two tests does not matter.
// The rest is a view into bytes and lives no longer than they do.
MarkedBytes ByteOrderOf(std::string_view bytes, std::string_view big_endian_mark,
                        std::string_view little_endian_mark) {
  if (bytes.starts_with(big_endian_mark)) {
    return {bytes.substr(big_endian_mark.size()), ByteOrder::kBigEndian};
  }
  if (bytes.starts_with(little_endian_mark)) {
    return {bytes.substr(little_endian_mark.size()), ByteOrder::kLittleEndian};
  }
  return {bytes, ByteOrder::kLittleEndian};
}

}  // namespace

std::string EncodeUtf16(std::u16string_view text, ByteOrder order, bool mark) {
  return EncodeCodePoints(text, 2, mark, [order](char32_t code_point, std::string& out) {
    if (code_point < 0x10000) {
      AppendUtf16Unit(static_cast<char16_t>(code_point), order, out);
      return;
    }
    // Less 0x10000, the code point has 20 bits: the upper ten go into the high surrogate, the
    // lower ten into the low one. Example: U+1F600 leaves 0xF600, which gives D83D and DE00.
    AppendUtf16Unit(static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10)), order, out);
    AppendUtf16Unit(static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF)), order, out);
  });
}

std::u16string DecodeUtf16(std::string_view bytes, ByteOrder order, InvalidBytes invalid) {
  std::u16string out;
  out.reserve(bytes.size() / 2 + 1);
  std::size_t i = 0;
  for (; i + 2 <= bytes.size(); i += 2) {
    const char16_t unit = Utf16UnitAt(bytes, i, order);
    if (!codepage::IsSurrogate(unit)) {
      out += unit;
    } else if (codepage::IsHighSurrogate(unit) && i + 4 <= bytes.size() &&
               codepage::IsLowSurrogate(Utf16UnitAt(bytes, i + 2, order))) {
      out += unit;
      out += Utf16UnitAt(bytes, i + 2, order);
      // Together with the step of the loop this passes the four bytes of the pair.
      i += 2;
    } else {
      // Only the two bytes of the lone surrogate are used up, so the unit after it is read on its
      // own. Example: D800 0041 gives an invalid unit and then "A".
      AppendInvalid(bytes, i, 2, invalid, out);
    }
  }
  // An odd number of bytes leaves one that is half a unit.
  if (i < bytes.size()) AppendInvalid(bytes, i, 1, invalid, out);
  return out;
}

std::u16string DecodeUtf16WithMark(std::string_view bytes, InvalidBytes invalid) {
  // The mark itself does not reach the text. DecodeUtf16 called directly keeps a leading mark as
  // U+FEFF.
  const MarkedBytes marked = ByteOrderOf(bytes, "\xFE\xFF", "\xFF\xFE");
  return DecodeUtf16(marked.rest, marked.order, invalid);
}

std::string EncodeUtf32(std::u16string_view text, ByteOrder order, bool mark) {
  return EncodeCodePoints(text, 4, mark, [order](char32_t code_point, std::string& out) {
    AppendUtf32Unit(code_point, order, out);
  });
}

std::u16string DecodeUtf32(std::string_view bytes, ByteOrder order, InvalidBytes invalid) {
  std::u16string out;
  out.reserve(bytes.size() / 4 + 1);
  std::size_t i = 0;
  for (; i + 4 <= bytes.size(); i += 4) {
    const char32_t unit = Utf32UnitAt(bytes, i, order);
    // Surrogate values are refused although they would fit in one unit: let through, two of them
    // could join into a pair, or one could pass for a byte escape.
    if (unit > kMaxCodePoint || (unit >= 0xD800 && unit <= 0xDFFF)) {
      AppendInvalid(bytes, i, 4, invalid, out);
    } else if (unit >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((unit - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((unit - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(unit);
    }
  }
  // The one to three bytes left over count as one invalid unit, so replacing gives a single U+FFFD
  // for them.
  if (i < bytes.size()) AppendInvalid(bytes, i, bytes.size() - i, invalid, out);
  return out;
}

std::u16string DecodeUtf32WithMark(std::string_view bytes, InvalidBytes invalid) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the zero bytes in the marks. As plain C strings they would end at the
  // first zero, and the big-endian mark would be empty and match every input.
  const MarkedBytes marked = ByteOrderOf(bytes, "\0\0\xFE\xFF"sv, "\xFF\xFE\0\0"sv);
  return DecodeUtf32(marked.rest, marked.order, invalid);
}

namespace {

bool IsTrail(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The valid UTF-8 sequence of more than one byte at bytes[i] written as code units at out;
// returns its length in bytes, with the units written in *units, or 0 when none starts there:
// an overlong form, a surrogate, a code point above U+10FFFF or a sequence cut short.
std::size_t DecodeUtf8Sequence(std::string_view bytes, std::size_t i, char16_t* out,
                               std::size_t* units) {
  // The byte at i must exist, since the lead is read unchecked. The later bytes are read only
  // after the test of `left` in the same condition.
  const std::size_t left = bytes.size() - i;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + i);
  const unsigned lead = p[0];
  if ((lead & 0xF0) == 0xE0) {
    if (left < 3 || !IsTrail(p[1]) || !IsTrail(p[2])) return 0;
    // Example: E3 81 82 gives 0x3000 | 0x40 | 0x02 = U+3042.
    const unsigned code_point = (lead & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    // Below 0x800 a shorter form exists (E0 80 80); the mask 0xF800 catches D800 to DFFF in one
    // comparison (ED A0 80 gives D800).
    if (code_point < 0x800 || (code_point & 0xF800) == 0xD800) return 0;
    out[0] = static_cast<char16_t>(code_point);
    *units = 1;
    return 3;
  }
  if ((lead & 0xE0) == 0xC0) {
    // The leads C0 and C1 could only spell code points below 0x80, which makes them overlong
    // whatever follows.
    if (left < 2 || !IsTrail(p[1]) || lead < 0xC2) return 0;
    out[0] = static_cast<char16_t>((lead & 0x1F) << 6 | (p[1] & 0x3Fu));
    *units = 1;
    return 2;
  }
  if ((lead & 0xF8) == 0xF0) {
    if (left < 4 || !IsTrail(p[1]) || !IsTrail(p[2]) || !IsTrail(p[3])) return 0;
    const char32_t code_point =
        (lead & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    // Example: F4 90 80 80 gives 0x110000, just above the limit, and F0 80 80 80 gives 0, an
    // overlong form.
    if (code_point < 0x10000 || code_point > kMaxCodePoint) return 0;
    out[0] = static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
    *units = 2;
    return 4;
  }
  // Reached by a trail byte without a lead and by the bytes F8 to FF.
  return 0;
}

// The leading valid three-byte sequences of bytes (kana and kanji) as code units at out, one
// unit each, in a loop of their own; returns the bytes they took. Each sequence is checked as
// one word: a lead 1110xxxx and two trail bytes 10xxxxxx, then no overlong form or surrogate.
std::size_t DecodeThreeByteRun(std::string_view bytes, char16_t* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  for (; bytes.size() - i >= 3; i += 3) {
    // The first byte lands in the lowest bits on every machine. Example: E3 81 82 gives 0x8281E3,
    // and masking with 0xC0C0F0 leaves 0x8080E0, so lead and trail bytes pass in one comparison.
    const std::uint32_t word = p[i] | std::uint32_t{p[i + 1]} << 8 | std::uint32_t{p[i + 2]} << 16;
    if ((word & 0xC0C0F0) != 0x8080E0) break;
    const std::uint32_t code_point =
        (word & 0x0F) << 12 | (word >> 2 & 0xFC0) | (word >> 16 & 0x3F);
    // Stopping here writes nothing for the sequence; DecodeUtf8 then hands the same bytes to
    // DecodeUtf8Sequence, which rejects them.
    if (code_point < 0x800 || (code_point & 0xF800) == 0xD800) break;
    *out++ = static_cast<char16_t>(code_point);
  }
  // A multiple of three, from which the caller works out the units written as a third of it.
  return i;
}

// Does not check for surrogates: EncodeUtf8 sorts them out before it calls. Example: U+3042
// becomes E3 81 82.
void AppendUtf8(char32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | code_point >> 6);
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | code_point >> 12);
    out += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code_point >> 18);
    out += static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace

std::string EncodeUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t i = 0;
  while (i < text.size()) {
    // Each round copies a run of ASCII, possibly empty, straight into the grown string and then
    // handles one character that is not ASCII.
    const std::size_t ascii = codepage::AsciiPrefix(text.substr(i));
    const std::size_t used = out.size();
    out.resize(used + ascii);
    codepage::NarrowAscii(text.substr(i, ascii), out.data() + used);
    i += ascii;
    // The run may have reached the end, where text[i] would be out of range.
    if (i == text.size()) break;
    const char16_t c = text[i];
    if (codepage::PairAt(text, i)) {
      AppendUtf8(0x10000 + ((c - 0xD800u) << 10 | (text[i + 1] - 0xDC00u)), out);
      i += 2;
      continue;
    }
    if (codepage::IsByteEscape(c)) {
      out += codepage::EscapedByte(c);
    } else if (codepage::IsSurrogate(c)) {
      out += kQuestionMark;
    } else {
      AppendUtf8(c, out);
    }
    ++i;
  }
  return out;
}

std::string ToUtf8(std::u16string_view text) { return EncodeUtf8(text); }

std::u16string DecodeUtf8(std::string_view bytes, InvalidBytes invalid) {
  std::u16string out;
  // No sequence gives more code units than it has bytes.
  codepage::AppendWritten(out, bytes.size(), [&](char16_t* units) {
    // n counts the units written and i the bytes read. n never passes i, as a four-byte sequence
    // gives two units and any other sequence or invalid byte gives one, so the writes stay within
    // the room asked for.
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
      const std::size_t ascii = codepage::WidenAsciiPrefix(bytes.substr(i), units + n);
      i += ascii;
      n += ascii;
      // Sequences of more than one byte, one after another, as Japanese text has them.
      while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x80) {
        const std::size_t kana = DecodeThreeByteRun(bytes.substr(i), units + n);
        i += kana;
        n += kana / 3;
        // The run ended at the end of the input, at an ASCII byte, which goes back to the outer
        // loop, or at something that needs the general decoder below.
        if (i == bytes.size() || static_cast<unsigned char>(bytes[i]) < 0x80) break;
        std::size_t written = 0;
        const std::size_t length = DecodeUtf8Sequence(bytes, i, units + n, &written);
        if (length == 0) {
          // Only one byte is given up, so decoding resumes at the very next one. Example: E3 41
          // gives one invalid unit and "A"; E3 81 at the end of the input gives two invalid units.
          units[n++] = InvalidUnit(bytes[i++], invalid);
        } else {
          n += written;
          i += length;
        }
      }
    }
    return n;
  });
  return out;
}

std::string EncodeAscii(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (codepage::IsByteEscape(c)) {
      out += codepage::EscapedByte(c);
    } else {
      out += kQuestionMark;
      // Skipping the low half gives one "?" for one character instead of judging that half on its
      // own.
      if (codepage::PairAt(text, i)) ++i;
    }
  }
  return out;
}

std::u16string DecodeAscii(std::string_view bytes, InvalidBytes invalid) {
  // Every byte gives exactly one unit, valid or not, so the size is known beforehand and one index
  // serves both sides.
  std::u16string out(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[i] = b < 0x80 ? static_cast<char16_t>(b) : InvalidUnit(bytes[i], invalid);
  }
  return out;
}

std::u16string DecodeCp932(std::string_view bytes, InvalidBytes invalid) {
  std::u16string out = codepage::FromLegacyBytes(bytes);
  // No code page 932 character decodes to a surrogate, so every one is an invalid byte's escape.
  if (invalid == InvalidBytes::kReplace) {
    std::replace_if(out.begin(), out.end(), codepage::IsSurrogate, codepage::kReplacementCharacter);
  }
  return out;
}

std::string EncodeAs(charsets::Conversion conversion, std::u16string_view text) {
  using enum charsets::Conversion;
  switch (conversion) {
    case kCp932:
      return codepage::ToLegacyBytes(text);
    case kEucJpMs:
      return codepage::EncodeEucJpMs(text);
    case kUtf16Le:
      return EncodeUtf16(text, ByteOrder::kLittleEndian, false);
    case kUtf16Be:
      return EncodeUtf16(text, ByteOrder::kBigEndian, false);
    case kUtf16:
      // Little-endian with its mark FF FE, which DecodeUtf16WithMark recognises and removes again.
      return EncodeUtf16(text, ByteOrder::kLittleEndian, true);
    case kUtf32Le:
      return EncodeUtf32(text, ByteOrder::kLittleEndian, false);
    case kUtf32Be:
      return EncodeUtf32(text, ByteOrder::kBigEndian, false);
    case kUtf32:
      return EncodeUtf32(text, ByteOrder::kLittleEndian, true);
    case kUtf8:
      return EncodeUtf8(text);
    case kAscii:
      return EncodeAscii(text);
    // These need the system's converter, so a caller has to deal with them before it comes here.
    // Naming them instead of using a default label lets a compiler warn when a new enumerator has
    // no case.
    case kNone:
    case kSystem:
    case kSystemAsciiRuns:
      break;
  }
  throw std::logic_error("EncodeAs: a conversion of the system's own");
}

std::u16string DecodeAs(charsets::Conversion conversion, std::string_view bytes,
                        InvalidBytes invalid) {
  using enum charsets::Conversion;
  switch (conversion) {
    case kCp932:
      return DecodeCp932(bytes, invalid);
    case kEucJpMs:
      return DecodeEucJpMs(bytes, invalid);
    case kUtf16Le:
      return DecodeUtf16(bytes, ByteOrder::kLittleEndian, invalid);
    case kUtf16Be:
      return DecodeUtf16(bytes, ByteOrder::kBigEndian, invalid);
    // Only the names without a byte order look for a mark; for kUtf16Le and kUtf16Be it would stay
    // in the text as a character.
    case kUtf16:
      return DecodeUtf16WithMark(bytes, invalid);
    case kUtf32Le:
      return DecodeUtf32(bytes, ByteOrder::kLittleEndian, invalid);
    case kUtf32Be:
      return DecodeUtf32(bytes, ByteOrder::kBigEndian, invalid);
    case kUtf32:
      return DecodeUtf32WithMark(bytes, invalid);
    case kUtf8:
      return DecodeUtf8(bytes, invalid);
    case kAscii:
      return DecodeAscii(bytes, invalid);
    case kNone:
    case kSystem:
    case kSystemAsciiRuns:
      break;
  }
  throw std::logic_error("DecodeAs: a conversion of the system's own");
}

}  // namespace platform
