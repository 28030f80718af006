#pragma once
// The charset of an HTTP response, by its Content-Type header.

#include <string>
#include <string_view>

namespace platform::http {

// The charset name, as EncodeText and DecodeText know it, of a response with the Content-Type
// header content_type; UTF-8 when it gives none or one that the system does not know. Example:
// "text/html; charset=Shift_JIS" gives "CP932".
std::string ResponseCharset(std::string_view content_type);

// The value of the charset parameter of a Content-Type header, quotes removed; empty when there
// is none. Example: "text/html;charset=\"SJIS\"" gives "SJIS".
std::string_view CharsetParameter(std::string_view content_type);

}  // namespace platform::http
