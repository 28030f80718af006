#pragma once
// UTF-16 code units: surrogates, and the surrogate escapes that carry undecodable bytes.
//
// A byte b that is no valid text in its charset decodes to the lone surrogate U+DC00 + b (its
// "surrogate escape"), and U+DC80..U+DCFF encode back to the byte they stand for, so such bytes
// survive a decode and an encode unchanged. Example: the byte 0xFF becomes U+DCFF and back.

#include <cstddef>
#include <string_view>

namespace codepage {

inline constexpr char16_t kReplacementCharacter = u'\uFFFD';

constexpr bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
constexpr bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// A valid surrogate pair starts at text[i].
constexpr bool PairAt(std::u16string_view text, std::size_t i) {
  return i + 1 < text.size() && IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1]);
}

// The surrogate escape of byte: U+DC00 + byte.
constexpr char16_t ByteEscape(char byte) {
  return static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(byte));
}
// The escapes that an encoder turns back into bytes: those of the bytes 0x80 to 0xFF.
constexpr bool IsByteEscape(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }
constexpr char EscapedByte(char16_t c) { return static_cast<char>(c - 0xDC00); }

// What a decoder writes for bytes that are no valid sequence of the charset.
enum class InvalidBytes {
  kEscape,   // the surrogate escape U+DC00 + byte, one per byte
  kReplace,  // U+FFFD
};

// What a decoder writes for one invalid byte.
constexpr char16_t InvalidUnit(char byte, InvalidBytes invalid) {
  return invalid == InvalidBytes::kEscape ? ByteEscape(byte) : kReplacementCharacter;
}

// The number of code units of text, at most `limit` (at least 2), that end on a whole
// character: a surrogate pair is not cut.
constexpr std::size_t WholeCharacterPrefix(std::u16string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  return IsHighSurrogate(text[limit - 1]) ? limit - 1 : limit;
}

}  // namespace codepage
