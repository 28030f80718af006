#include "codepage/eucjp_ms.h"

#include <array>
#include <cstddef>
#include <memory>

#include "codepage/cp932.h"
#include "codepage/eucjp_transcoder.h"
#include "codepage/utf16.h"

namespace codepage {
namespace {

// The text of the two- and three-byte EUC-JP-MS codes: the table of code page 932 into
// EUC-JP-MS read backwards. Codes that no code page 932 character has are missing.
class EucJpMsDecodeTable {
 public:
  EucJpMsDecodeTable() {
    EucJpTranscoder transcoder;
    std::u16string scratch;
    for (unsigned lead = 0x80; lead < 0x100; ++lead) {
      const char lead_byte = static_cast<char>(lead);
      scratch.clear();
      if (AppendLegacyText(std::string_view(&lead_byte, 1), true, scratch) != 0) {
        Add(std::string(1, lead_byte), transcoder);
        continue;
      }
      for (unsigned trail = 0; trail < 0x100; ++trail) {
        Add(std::string{lead_byte, static_cast<char>(trail)}, transcoder);
      }
    }
  }

  // The character of the code at bytes[i] (of `length` bytes, 2 or 3); 0 when there is none.
  char16_t At(std::string_view bytes, std::size_t i, std::size_t length) const {
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (length == 2) return second < 0x80 ? 0 : two_[Index(bytes[i], bytes[i + 1])];
    const auto third = static_cast<unsigned char>(bytes[i + 2]);
    return second < 0x80 || third < 0x80 ? 0 : three_[Index(bytes[i + 1], bytes[i + 2])];
  }

 private:
  static std::size_t Index(char first, char second) {
    return (static_cast<unsigned char>(first) & 0x7F) << 7 |
           (static_cast<unsigned char>(second) & 0x7F);
  }

  // Enters the character of the code page 932 bytes cp932, if they are one.
  void Add(const std::string& cp932, EucJpTranscoder& transcoder) {
    const std::u16string text = FromLegacyBytes(cp932);
    if (text.size() != 1 || IsSurrogate(text[0])) return;
    const std::string_view euc = transcoder.Convert(cp932, true);
    const auto high = [&](std::size_t k) { return static_cast<unsigned char>(euc[k]) >= 0x80; };
    char16_t* entry = nullptr;
    if (euc.size() == 2 && high(0) && high(1)) {
      entry = &two_[Index(euc[0], euc[1])];
    } else if (euc.size() == 3 && euc[0] == '\x8F' && high(1) && high(2)) {
      entry = &three_[Index(euc[1], euc[2])];
    }
    // A character that code page 932 holds twice keeps its first code.
    if (entry != nullptr && *entry == 0) *entry = text[0];
  }

  std::array<char16_t, 0x4000> two_{};
  std::array<char16_t, 0x4000> three_{};
};

const EucJpMsDecodeTable& EucJpMsTable() {
  static const auto table = std::make_unique<const EucJpMsDecodeTable>();
  return *table;
}

// The bytes of the EUC-JP-MS code that starts with byte b: 2 after 0x8E and 0xA1 to 0xFE, 3
// after 0x8F; 0 for a byte that starts none.
constexpr std::size_t EucCodeLength(unsigned char b) {
  if (b == 0x8E || (b >= 0xA1 && b <= 0xFE)) return 2;
  return b == 0x8F ? 3 : 0;
}

}  // namespace

std::string EncodeEucJpMs(std::u16string_view text) {
  // Byte escapes are their bytes as they are, outside the conversion.
  EucJpTranscoder transcoder;
  std::string out;
  out.reserve(text.size() * 2);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size() && !IsByteEscape(text[end])) ++end;
    if (end != i) {
      out += transcoder.Convert(ToLegacyBytes(text.substr(i, end - i)), true);
      i = end;
    }
    while (i < text.size() && IsByteEscape(text[i])) out += EscapedByte(text[i++]);
  }
  return out;
}

std::u16string DecodeEucJpMs(std::string_view bytes, InvalidBytes invalid) {
  const EucJpMsDecodeTable& table = EucJpMsTable();
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    const std::size_t length = EucCodeLength(b);
    const char16_t c = length != 0 && i + length <= bytes.size() ? table.At(bytes, i, length) : 0;
    if (c != 0) {
      out += c;
      i += length;
    } else {
      // Not the start of a valid code: the byte stands for itself, and decoding goes on at the
      // next one.
      out += InvalidUnit(bytes[i], invalid);
      ++i;
    }
  }
  return out;
}

}  // namespace codepage
