#pragma once
// Independent reference code for the URL codec tests: a code-point based UTF-8 encoder, a
// byte-wise percent-encoder, and small helpers for writing bytes in tables.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace codec_oracle {

inline constexpr std::u16string_view kUnreservedChars =
    u"@*-._0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

inline bool IsUnreserved(std::uint32_t c) {
  return c < 0x80 && kUnreservedChars.find(static_cast<char16_t>(c)) != std::u16string_view::npos;
}

// Bytes written as hexadecimal pairs separated by spaces: "61 62 63".
inline std::string Bytes(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 3) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

inline std::vector<std::uint8_t> ByteVector(std::string_view hex) {
  const std::string bytes = Bytes(hex);
  return {bytes.begin(), bytes.end()};
}

// UTF-8 of text, one code point at a time: a high surrogate followed by a low one is one code
// point (four bytes); a lone surrogate is written as the three-byte form of its value.
inline std::string ReferenceUtf8(std::u16string_view text) {
  std::string out;
  auto put = [&out](std::uint32_t b) { out.push_back(static_cast<char>(b)); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + (cp - 0xD800) * 0x400 + (text[++i] - 0xDC00);
    }
    if (cp < 0x80) {
      put(cp);
    } else if (cp < 0x800) {
      put(0xC0 + cp / 64);
      put(0x80 + cp % 64);
    } else if (cp < 0x10000) {
      put(0xE0 + cp / 4096);
      put(0x80 + cp / 64 % 64);
      put(0x80 + cp % 64);
    } else {
      put(0xF0 + cp / 262144);
      put(0x80 + cp / 4096 % 64);
      put(0x80 + cp / 64 % 64);
      put(0x80 + cp % 64);
    }
  }
  return out;
}

// Each byte as "+" (space), itself (unreserved) or "%XX". For UTF-8 bytes this is the whole
// encoding; for legacy bytes it ignores double-byte characters.
inline std::u16string PercentEncodeBytes(std::string_view bytes) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out;
  for (const char ch : bytes) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b == ' ') {
      out += u'+';
    } else if (IsUnreserved(b)) {
      out += static_cast<char16_t>(b);
    } else {
      out += {u'%', kHex[b >> 4], kHex[b & 15]};
    }
  }
  return out;
}

}  // namespace codec_oracle
