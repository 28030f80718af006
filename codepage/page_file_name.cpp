/*
 * Turns a UTF-8 page name into its file name in one pass: each character is decoded, looked up in
 * the EUC-JP-MS table and appended as hexadecimal. The loop and the decoder share one position,
 * which moves only past a well-formed character. The first malformed sequence or unmapped
 * character throws, so no partial name is returned.
 */
#include "codepage/page_file_name.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "codepage/eucjp_ms_data.h"

namespace codepage {
namespace {

// The EUC-JP-MS bytes of one character as hexadecimal digits; nothing when it has none.
std::optional<std::string> EucJpHex(char32_t code) {
  const std::uint32_t bytes = eucjp_ms_data::EucJpMsOf(code);
  if (bytes == 0) return std::nullopt;
  char digits[9];
  std::snprintf(digits, sizeof digits, "%X", bytes);
  std::string hex = digits;
  // %X drops leading zeros, so a value of 9 prints as "9" and becomes "09", keeping two digits per
  // byte.
  if (hex.size() % 2 != 0) hex.insert(0, "0");
  return hex;
}

// The next UTF-8 character of text at pos, which moves past it; nothing when the bytes there are
// no well-formed UTF-8 (an overlong form, a surrogate, a cut sequence).
std::optional<char32_t> NextCharacter(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  // Checked before the loop so that it cannot read past the end; pos is below text.size() here, so
  // the subtraction does not wrap.
  if (text.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E3 83 84 goes 0x3, 0xC3, 0x30C4.
    code = code << 6 | (byte(pos + i) & 0x3F);
  }
  // The lead byte alone cannot rule these out: E0 80 80 gives 0, below the least 0x800 for three
  // bytes.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  pos += length;
  return code;
}

}  // namespace

std::string PageFileName(std::string_view page_name) {
  if (page_name.empty()) throw std::invalid_argument("the page name is empty");
  std::string name;
  for (std::size_t pos = 0; pos < page_name.size();) {
    const std::size_t at = pos;
    const std::optional<char32_t> code = NextCharacter(page_name, pos);
    if (!code) {
      throw std::invalid_argument("the page name is not UTF-8 text (at byte " +
                                  std::to_string(at + 1) + ")");
    }
    const std::optional<std::string> hex = EucJpHex(*code);
    if (!hex) {
      char named[16];
      std::snprintf(named, sizeof named, "U+%04X", static_cast<unsigned>(*code));
      throw std::invalid_argument("the page name holds " + std::string(named) +
                                  ", which EUC-JP-MS lacks, so the wiki can have no such page");
    }
    name += *hex;
  }
  return name + ".txt";
}

}  // namespace codepage
