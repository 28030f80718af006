#pragma once
// Conversion between text (UTF-16 code units) and byte encodings, through glibc's iconv.
//
// Invalid bytes may be kept as "surrogate escapes": byte b becomes the lone surrogate
// U+DC00 + b, and encoding turns U+DC80..U+DCFF back into byte b, so bytes that are not valid
// in the charset survive a decode and encode unchanged.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// The system's legacy code page: Windows code page 932, the Windows form of Shift_JIS.
inline constexpr std::string_view kLegacyCharset = "CP932";

// What a decoder writes for bytes that are not a valid sequence of the charset.
enum class InvalidBytes {
  kEscape,   // U+DC00 + byte, one per byte
  kReplace,  // U+FFFD
};

// text as bytes of charset. A character that charset cannot hold becomes "?" (one per
// character; a surrogate pair is one character); U+DC80..U+DCFF become the byte they escape.
// Throws std::runtime_error naming charset when iconv does not know it.
std::string EncodeText(std::u16string_view text, std::string_view charset);

// bytes of charset as text; invalid bytes as `invalid` says.
std::u16string DecodeText(std::string_view bytes, std::string_view charset, InvalidBytes invalid);

// Decodes a byte stream that arrives in chunks cut at arbitrary places.
class TextDecoder {
 public:
  TextDecoder(std::string_view charset, InvalidBytes invalid);
  ~TextDecoder();
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;

  // Appends the text of chunk to out. A sequence cut at the end of chunk is held back for the
  // next call; with last set it is decoded as invalid bytes instead.
  void Decode(std::string_view chunk, bool last, std::u16string& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Converts bytes of the legacy code page straight into the bytes of charset, for a byte stream
// that arrives in chunks cut at arbitrary places. The bytes are exactly those of
// EncodeText(DecodeText(stream, kLegacyCharset, InvalidBytes::kEscape), charset) for the whole
// stream: invalid bytes pass through unchanged, and a character that charset cannot hold becomes
// "?". Runs on a table filled when it is made, from iconv's answer for every character of the code
// page, so it supports only charsets that give a character the same bytes wherever it stands:
// CP932, UTF-8, EUC-JP and EUC-JP-MS.
class LegacyTranscoder {
 public:
  // Throws std::runtime_error naming charset when iconv does not know it or it is not supported.
  explicit LegacyTranscoder(std::string_view charset);
  ~LegacyTranscoder();
  LegacyTranscoder(const LegacyTranscoder&) = delete;
  LegacyTranscoder& operator=(const LegacyTranscoder&) = delete;

  // The bytes of chunk in charset, valid until the next call. A lead byte at the end of chunk is
  // held back for the next call; with last set it is converted as an invalid byte instead, and
  // the next call starts a new stream.
  std::string_view Convert(std::string_view chunk, bool last);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The legacy code page's shorthands: EncodeText and DecodeText (kEscape) with kLegacyCharset.
std::string ToLegacyBytes(std::u16string_view text);
std::u16string FromLegacyBytes(std::string_view bytes);

// The most bytes that ToLegacyBytes gives for a text of `units` code units.
constexpr std::size_t MaxLegacyBytes(std::size_t units) { return units * 2; }

// ToLegacyBytes(text) written at the start of out, for a caller that converts a long text piece
// by piece into a buffer of its own; returns the number of bytes written. Bytes of out after
// them may be overwritten too. Throws std::length_error when out is shorter than
// MaxLegacyBytes(text.size()). A piece should not end between the two halves of a surrogate
// pair, which would then be converted one by one.
std::size_t ToLegacyBytes(std::u16string_view text, std::span<char> out);

// The legacy code of one character, given as one code unit or as a surrogate pair: its byte,
// or lead byte * 256 + trail byte for a double-byte character. Example: u"\u3042" gives 0x82A0.
std::uint16_t LegacyCode(std::u16string_view character);

}  // namespace platform
