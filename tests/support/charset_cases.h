#pragma once
// Named cases of the charset conversions (platform/charset.h), for the tables that pin what
// EncodeText and DecodeText give on each system.

#include <ostream>
#include <string>
#include <string_view>

#include "platform/charset.h"

namespace test_support {

// EncodeText(text, charset) gives bytes.
struct EncodeCase {
  const char* name;
  std::u16string text;
  std::string_view charset;
  std::string bytes;
};
inline void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

// DecodeText(bytes, charset, invalid) gives text.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string_view charset;
  platform::InvalidBytes invalid;
  std::u16string text;
};
inline void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

inline constexpr platform::InvalidBytes kEscape = platform::InvalidBytes::kEscape;
inline constexpr platform::InvalidBytes kReplace = platform::InvalidBytes::kReplace;

}  // namespace test_support
