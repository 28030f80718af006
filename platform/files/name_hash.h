#pragma once
// A short name made from a long text, for names that a system limits in length.

#include <string>
#include <string_view>

namespace platform {

// The 64-bit FNV-1a hash of text's code units (each taken as 16 bits), as 16 lower-case
// hexadecimal digits.
std::wstring NameHash(std::wstring_view text);

}  // namespace platform
