#pragma once
// The wiki's name of a page file: every byte of the page name in EUC-JP-MS (EUC-JP with the
// Windows vendor rows) as two upper-case hexadecimal digits, then ".txt". From the project's
// data (codepage/eucjp_ms_data.h), so the same on every system and in every locale.

#include <string>
#include <string_view>

namespace codepage {

// Example: PageFileName("\xE3\x83\x84\xE3\x82\xA4\xE3\x83\x83\xE3\x82\xBF\xE3\x83\xBC")
// (katakana "tsuitta-" in UTF-8) gives "A5C4A5A4A5C3A5BFA1BC.txt". Throws std::invalid_argument
// naming the trouble when page_name is empty, is not UTF-8, or holds a character that EUC-JP-MS
// lacks (named as U+XXXX).
std::string PageFileName(std::string_view page_name);

}  // namespace codepage
