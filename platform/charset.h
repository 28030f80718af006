#pragma once
// Conversion between text and the bytes of a charset named as HTTP and the system know them:
// the body of an HTTP response, and UTF-8 for URLs and messages. One implementation per system:
// platform/linux/ (glibc's iconv), platform/win32/ (the Windows code page functions). The table
// of platform/text/charset_table.h says, name by name, which conversion each system takes: the
// system's own, or one of the program's (platform/text/converters.h), which are the same on every
// system.

#include <string>
#include <string_view>

#include "codepage/utf16.h"

namespace platform {

// What a decoder writes for bytes that are no valid sequence of the charset (codepage/utf16.h).
using codepage::InvalidBytes;

// Whether EncodeText and DecodeText know the charset `name` (case-insensitive). Throws
// std::runtime_error "... too many open files" when the system cannot tell for want of a file
// descriptor.
bool IsKnownCharset(std::string_view name);

// text as bytes of charset. A character that charset cannot hold becomes "?" (one per
// character; a surrogate pair is one character); U+DC80..U+DCFF become the byte they escape.
// Example: EncodeText(u"\u3042", "UTF-8") gives "\xE3\x81\x82". Throws std::runtime_error
// naming charset when the system does not know it.
std::string EncodeText(std::u16string_view text, std::string_view charset);

// bytes of charset as text; invalid bytes as `invalid` says. Example: DecodeText("\xE3\x81\x82",
// "UTF-8", InvalidBytes::kReplace) gives u"\u3042". Throws std::runtime_error naming charset
// when the system does not know it.
std::u16string DecodeText(std::string_view bytes, std::string_view charset, InvalidBytes invalid);

// The shorthand for messages and URLs: EncodeText(text, "UTF-8"), the same on every system
// (platform/text/converters.cpp).
std::string ToUtf8(std::u16string_view text);

}  // namespace platform
