#pragma once
// The charset of an HTTP response, chosen by its Content-Type header.
//
// The charset parameter names it. A name that the table of platform/text/charset_table.h reads in
// another charset is read so (the Japanese names in their Windows forms: "Shift_JIS" as "CP932",
// "EUC-JP" as "EUC-JP-MS"); any other name that the system knows (IsKnownCharset) is taken as
// it stands, in lower case; anything else, and a header without the parameter, is UTF-8. Only
// letters, digits and "-", "_", ".", ":" make a name (at most 40 of them), so that no option of
// the system's conversion (such as iconv's "//IGNORE") rides along.

#include <string>
#include <string_view>

namespace platform {

// The charset name, as EncodeText and DecodeText know it, of a response with the Content-Type
// header content_type. Example: "text/html; charset=Shift_JIS" gives "CP932".
std::string ResponseCharset(std::string_view content_type);

// The value of the charset parameter of a Content-Type header, quotes removed; empty when there
// is none. Example: "text/html;charset=\"SJIS\"" gives "SJIS".
std::string_view CharsetParameter(std::string_view content_type);

}  // namespace platform
