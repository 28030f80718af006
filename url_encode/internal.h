#pragma once
// The URL codec's kernels, apart from allocation, so that tests can run them against buffers
// of exactly the documented worst-case size.
//
// Each encoder kernel writes into `out`, which must hold the operation's worst-case length,
// and returns one past the last unit written. It may store padding units past that point (never
// past the worst-case length); they are not part of the result.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codepage/euc_pair.h"

namespace modUrlEncode::internal {

// The longest output buffer any codec operation makes: lengths are signed 32-bit values.
inline constexpr std::size_t kMaxBufferLength = 2'147'483'647;

// count * factor, the length of an operation's worst-case output buffer. Throws
// std::length_error naming `operation` when that length exceeds kMaxBufferLength.
//
//   BufferLength(238'609'294, 9, "UrlEncodeUTF8") == 2'147'483'646
//   BufferLength(238'609'295, 9, "UrlEncodeUTF8") throws
std::size_t BufferLength(std::size_t count, std::size_t factor, const char* operation);

// UTF-8 percent-encoding of text; out holds 9 * text.size() units.
char16_t* EncodeUtf8(std::u16string_view text, char16_t* out);

// Percent-encoding of legacy (code page 932) bytes; out holds 3 * legacy.size() units.
char16_t* EncodeSjis(std::string_view legacy, char16_t* out);

// EUC-JP percent-encoding of the legacy bytes of a text of n code units; out holds 6 * n units.
char16_t* EncodeEuc(std::string_view legacy, char16_t* out);

// "%u" encoding of text; out holds 6 * text.size() units.
char16_t* EncodeUnicode(std::u16string_view text, char16_t* out);

// Percent-decoding of text into out, which holds text.size() bytes; returns the byte count.
std::size_t Decode(std::u16string_view text, std::uint8_t* out);

// One step of Decode at a character that is not plain ASCII: an escape with two digits, one or
// none, or a character from 0x80 up (a surrogate pair as one). Stores at most one byte at out
// and advances it; returns where the next step starts.
const char16_t* DecodeSpecial(const char16_t* in, const char16_t* end, std::uint8_t*& out);

// The EUC-JP bytes of a code page 932 double-byte character (codepage/euc_pair.h).
using codepage::EucPair;
using codepage::EucPairFromSjis;

}  // namespace modUrlEncode::internal
