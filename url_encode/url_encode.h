#pragma once
// The URL codec: percent-encoders over UTF-8, Shift_JIS (Windows code page 932) and EUC-JP, a
// "%u" encoder over UTF-16 code units, and a lenient percent-decoder into bytes.
//
// Text is UTF-16 code units. Every encoder copies the unreserved set "@", "A"-"Z", "a"-"z",
// "0"-"9", "*", "-", "." and "_" through unchanged and writes every other byte as a percent
// triplet: "%" and two upper-case hexadecimal digits ("%0A", never "%a"). The three percent
// encoders write a space as "+"; the "%u" encoder has no such rule. Their results hold only
// "+", unreserved characters, "%" and the digits 0-9 and A-F (plus "u" for UrlEncodeUnicode).
//
// All operations are pure and keep nothing between calls. Each throws std::length_error,
// before it makes its output buffer, when the buffer's worst-case length would not fit a
// signed 32-bit value; the limit of each is given below.
//
// UrlEncodeSJIS, UrlEncodeEUC and UrlDecode work on the bytes of code page 932 (Windows
// Shift_JIS), as the operating system converts them (glibc's iconv on Linux, the Windows code
// page functions on Windows). A character that code page 932 lacks (an accented Latin letter, an
// emoji: a surrogate pair is one character) becomes one "?", byte 0x3F, so the encoders write
// "%3F" for it and UrlDecode stores 0x3F.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace modUrlEncode {

// UrlEncodeUTF8()
//
// Percent-encodes the UTF-8 form of `text`: a space becomes "+", an unreserved ASCII character
// stays as it is, and every other byte becomes its triplet. A valid surrogate pair (high, then
// low) is written as the four-byte UTF-8 form of its code point; a lone surrogate, which has
// no UTF-8 form, is written as the three-byte form of its value, so no code unit is dropped.
// Code units from 128 up are never copied.
//
// Example:
//
//   UrlEncodeUTF8(u"a b/")          == u"a+b%2F"
//   UrlEncodeUTF8(u"\u3042")        == u"%E3%81%82"
//   UrlEncodeUTF8(u"\xD83D\xDE00")  == u"%F0%9F%98%80"   // U+1F600
//   UrlEncodeUTF8(u"\xD83D")        == u"%ED%A0%BD"      // lone high surrogate
//
// At most nine characters per code unit. Throws std::length_error for a text of more than
// 238,609,294 code units.
std::u16string UrlEncodeUTF8(std::u16string_view text);

// UrlEncodeSJIS()
//
// Percent-encodes the legacy (code page 932) bytes of `text` as codepage::ToLegacyBytes gives
// them. A byte 0x81-0x9F or 0xE0-0xEF opens a double-byte character, and the byte after it is
// written as a triplet whatever its value. Outside such a pair a space byte becomes "+", an
// unreserved byte stays as it is and every other byte becomes its triplet; the first bytes
// 0xF0-0xFC of the user-defined and vendor rows are not taken as pairs, so an ASCII second
// byte after them is copied. A lead byte that is the last byte is written alone.
//
// Example:
//
//   UrlEncodeSJIS(u"abc \u3042")  == u"abc+%82%A0"   // bytes 61 62 63 20 82 A0
//   UrlEncodeSJIS(u"\u30A2")      == u"%83%41"       // never "%83A"
//   UrlEncodeSJIS(u"\uE000")      == u"%F0@"         // user-defined row: bytes F0 40
//
// At most three characters per legacy byte. Throws std::length_error when the text has more
// than 715,827,882 legacy bytes (after the conversion, before the output is made).
std::u16string UrlEncodeSJIS(std::u16string_view text);

// UrlEncodeEUC()
//
// Percent-encodes `text` as EUC-JP, converted from its legacy (code page 932) bytes: a
// half-width katakana byte 0xA1-0xDF becomes "%8E" and its own triplet; a lead byte
// (0x81-0x9F, 0xE0-0xFC) followed by a trail byte (0x40-0x7E, 0x80-0xFC) becomes the two
// EUC-JP bytes of the same JIS X 0208 row and cell; a space byte becomes "+", an unreserved
// byte stays as it is, and every other byte (a lead byte without a trail byte among them)
// becomes its own triplet.
//
// Rows with no JIS X 0208 code: the user-defined rows with first bytes 0xF0-0xF4 take the
// first bytes 0xF5-0xFE, where Windows-compatible EUC-JP keeps them. The rows with first
// bytes 0xF5-0xFC (user-defined and vendor rows) have no two-byte EUC-JP form; their first
// byte is written as %FF, a byte that no EUC-JP text holds, and their second byte by the same
// rule as every other row's. Either way the pair gives six characters.
//
// Example:
//
//   UrlEncodeEUC(u"A b")           == u"A+b"
//   UrlEncodeEUC(u"\u65E5\u672C")  == u"%C6%FC%CB%DC"   // bytes 93 FA 96 7B
//   UrlEncodeEUC(u"\uFF71")        == u"%8E%B1"         // half-width katakana
//   UrlEncodeEUC(u"\uE000")        == u"%F5%A1"         // bytes F0 40
//   UrlEncodeEUC(u"\uE3AC")        == u"%FF%A1"         // bytes F5 40
//
// At most six characters per code unit. Throws std::length_error for a text of more than
// 357,913,941 code units.
std::u16string UrlEncodeEUC(std::u16string_view text);

// UrlEncodeUnicode()
//
// Writes each UTF-16 code unit of `text` as itself when it is an unreserved ASCII character,
// and otherwise as "%u" and its value in four upper-case hexadecimal digits. A space is
// escaped like everything else, and a surrogate pair gives two escapes.
//
// Example:
//
//   UrlEncodeUnicode(u"a b")           == u"a%u0020b"
//   UrlEncodeUnicode(u"\u0141")        == u"%u0141"
//   UrlEncodeUnicode(u"\xD83D\xDE00")  == u"%uD83D%uDE00"
//
// At most six characters per code unit. Throws std::length_error for a text of more than
// 357,913,941 code units (three characters per byte of its UTF-16 form).
std::u16string UrlEncodeUnicode(std::u16string_view text);

// UrlDecode()
//
// Percent-decodes `text` into `bytes` and returns their number. "%" with two hexadecimal
// digits (either case) is one byte; with just one digit after it, that digit's value; with
// none, the byte 0x25 ("%"), and the next character is read on its own. "+" is 0x20. Any other
// character, non-ASCII ones included, is stored as its code page 932 byte when it has a
// one-byte code there (half-width katakana U+FF71 gives 0xB1), as 0x3F ("?") when code page
// 932 lacks it, and dropped when code page 932 writes it with two bytes (U+3042); a surrogate
// pair converts as one character. The "%u" form is not read: "%u3042" gives the six bytes
// "%u3042", the "%" kept because no hexadecimal digit follows it. The scan is one pass: a byte
// that an escape produced is never decoded again.
//
// For a non-empty text, `bytes` afterwards holds exactly the returned number of bytes (none
// when no byte results); its capacity is reused. For an empty text it returns 0 and leaves
// `bytes` as it was.
//
// Example:
//
//   std::vector<std::uint8_t> bytes;
//   UrlDecode(u"a+%E3%81%82", bytes) == 5   // bytes: 61 20 E3 81 82
//   UrlDecode(u"%4G100%", bytes) == 6       // bytes: 04 47 31 30 30 25
//   UrlDecode(u"\u3042", bytes) == 0        // bytes: none (two-byte legacy code)
//   UrlDecode(u"\u00E9", bytes) == 1        // bytes: 3F (not in code page 932)
//   UrlDecode(u"", bytes) == 0              // bytes: as they were
//
// Throws std::length_error for a text of more than 2,147,483,647 code units, whose byte count
// would not fit the signed 32-bit result.
std::int32_t UrlDecode(std::u16string_view text, std::vector<std::uint8_t>& bytes);

}  // namespace modUrlEncode
