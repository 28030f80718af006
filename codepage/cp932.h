#pragma once
// Code page 932, the Windows form of Shift_JIS: the system's legacy code page, in which the
// template and "out.txt" are written, and the bytes that the Shift_JIS and EUC-JP encoders of the
// URL codec start from.
//
// The conversion is the operating system's own (glibc's iconv on Linux, the Windows code page
// functions on Windows), asked once per code and kept in lookup tables. Bytes that are no valid
// code page 932 text decode to surrogate escapes (codepage/utf16.h) and encode back to the
// same bytes; a character that the code page cannot hold encodes as one "?" (a surrogate pair is
// one character). Where two systems map a code differently (0x80, 0xA0, 0xFD to 0xFF, U+00A5,
// U+203E and a few more), each keeps its own answer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace codepage {

// The legacy bytes of text. Example: u"a\u3042" gives "a\x82\xA0".
std::string ToLegacyBytes(std::u16string_view text);

// The most bytes that ToLegacyBytes gives for a text of `units` code units.
constexpr std::size_t MaxLegacyBytes(std::size_t units) { return units * 2; }

// ToLegacyBytes(text) written at the start of out, for a caller that converts a long text piece
// by piece into a buffer of its own; returns the number of bytes written. Bytes of out after
// them may be overwritten too. Throws std::length_error when out is shorter than
// MaxLegacyBytes(text.size()). A piece should not end between the two halves of a surrogate
// pair, which would then be converted one by one.
std::size_t ToLegacyBytes(std::u16string_view text, std::span<char> out);

// The text of legacy bytes, invalid bytes as surrogate escapes. Example: "\x82\xA0\xFF" gives
// u"\u3042\xDCFF" on Linux.
std::u16string FromLegacyBytes(std::string_view bytes);

// Appends the text of bytes to out, as FromLegacyBytes; returns the number of bytes used: all of
// them, unless hold is set and the last byte is a lead byte whose trail byte may still come.
std::size_t AppendLegacyText(std::string_view bytes, bool hold, std::u16string& out);

// The legacy code of one character, given as one code unit or as a surrogate pair: its byte, or
// lead byte * 256 + trail byte for a double-byte character; a surrogate escape gives its byte.
// Example: u"\u3042" gives 0x82A0. Throws std::runtime_error for anything but one character.
std::uint16_t LegacyCode(std::u16string_view character);

}  // namespace codepage
