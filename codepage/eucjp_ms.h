#pragma once
// EUC-JP-MS (EUC-JP with the Windows vendor rows) by way of code page 932, on the tables of
// codepage/eucjp_transcoder.h: encoding converts the code page 932 bytes of the text,
// decoding reads that table backwards. So EUC-JP-MS holds exactly the characters of code page
// 932: the JIS X 0212 codes that no code page 932 character has are invalid bytes here. For a
// system without an EUC-JP-MS conversion of its own.

#include <string>
#include <string_view>

#include "codepage/utf16.h"

namespace codepage {

// The EUC-JP-MS bytes of text; byte escapes are the bytes they stand for. Example: u"\u3042"
// gives "\xA4\xA2".
std::string EncodeEucJpMs(std::u16string_view text);

// The text of EUC-JP-MS bytes, invalid bytes as `invalid` says: a byte that starts no code of a
// code page 932 character is one invalid byte, and decoding goes on at the next byte. Example:
// "\xA4\xA2\x8F\xAA\xA7" with InvalidBytes::kEscape gives u"\u3042\xDC8F\xDCAA\xDCA7".
std::u16string DecodeEucJpMs(std::string_view bytes, InvalidBytes invalid);

}  // namespace codepage
