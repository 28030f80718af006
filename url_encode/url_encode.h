#pragma once
// The URL codec: percent-encoders over UTF-8, Shift_JIS (Windows code page 932) and EUC-JP, a
// "%u" encoder over UTF-16 code units, and a lenient percent-decoder into bytes.
//
// Text is UTF-16 code units. Every encoder copies the unreserved set "@", "A"-"Z", "a"-"z",
// "0"-"9", "*", "-", "." and "_" through unchanged and writes every other byte as "%" and two
// upper-case hexadecimal digits. All operations are pure; each throws std::length_error, before
// it allocates any output, when its worst-case output length would not fit a signed 32-bit value.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace modUrlEncode {

std::u16string UrlEncodeUTF8(std::u16string_view text);
std::u16string UrlEncodeSJIS(std::u16string_view text);
std::u16string UrlEncodeEUC(std::u16string_view text);
std::u16string UrlEncodeUnicode(std::u16string_view text);
std::int32_t UrlDecode(std::u16string_view text, std::vector<std::uint8_t>& bytes);

}  // namespace modUrlEncode
