#pragma once
// Streams of code page 932 put together from pieces whose conversions are known one by one: ASCII
// runs of every length, and characters (single- and double-byte, one with an ASCII-looking trail
// byte) whose text and EUC-JP-MS bytes glibc's iconv gave. No piece changes its neighbours, so a
// stream converts to the pieces' conversions put together, wherever the runs fall in the blocks
// that a converter takes at a time.

#include <cstddef>
#include <string>
#include <string_view>

#include "tests/support/prng.h"

namespace test_support {

struct Cp932Piece {
  std::string_view cp932;
  std::u16string_view text;
  std::string_view eucjp;
};

// Characters that every system's code page 932 decodes alike, and encodes back to these bytes.
inline constexpr Cp932Piece kCp932Characters[] = {
    {"\x82\xA0", u"\u3042", "\xA4\xA2"},      // hiragana
    {"\x88\x9F", u"\u4E9C", "\xB0\xA1"},      // kanji
    {"\xB1", u"\uFF71", "\x8E\xB1"},          // half-width katakana
    {"\x81\x40", u"\u3000", "\xA1\xA1"},      // ideographic space
    {"\x87\x40", u"\u2460", "\xAD\xA1"},      // NEC row 13
    {"\xFA\x40", u"\u2170", "\x8F\xF3\xF3"},  // IBM extension
    {"\x82\x4F", u"\uFF10", "\xA3\xB0"},      // a trail byte in the ASCII range ("O")
    {"\x81\x5F", u"\uFF3C", "\xA1\xC0"},      // full-width reverse solidus
};

// Bytes that start no character (and are no lead byte), which EUC-JP-MS conversion passes through
// as they are; the systems decode some of them differently.
inline constexpr std::string_view kCp932NoCharacterBytes = "\x80\xA0\xFD\xFE\xFF";

// A stream of ASCII runs (0 to 40 bytes, control characters included) and characters, and bytes
// of kCp932NoCharacterBytes too when no text is asked for; appends each piece's conversions to
// text and eucjp when they are given.
inline std::string Cp932Stream(Prng& prng, std::u16string* text, std::string* eucjp) {
  std::string cp932;
  for (std::size_t pieces = prng.Below(16); pieces != 0; --pieces) {
    if (prng.Below(2) == 0) {
      for (std::size_t n = prng.Below(41); n != 0; --n) {
        const char c = static_cast<char>(prng.Below(0x80));
        cp932 += c;
        if (text != nullptr) *text += static_cast<char16_t>(c);
        if (eucjp != nullptr) *eucjp += c;
      }
      continue;
    }
    if (text == nullptr && prng.Below(4) == 0) {
      const char b = kCp932NoCharacterBytes[prng.Below(kCp932NoCharacterBytes.size())];
      cp932 += b;
      if (eucjp != nullptr) *eucjp += b;
      continue;
    }
    const Cp932Piece& piece = kCp932Characters[prng.Below(std::size(kCp932Characters))];
    cp932 += piece.cp932;
    if (text != nullptr) *text += piece.text;
    if (eucjp != nullptr) *eucjp += piece.eucjp;
  }
  return cp932;
}

}  // namespace test_support
