#pragma once
// Named cases of the charset conversions (platform/charset.h): one test of each conversion
// (codepage_test.cpp), and tables of cases for it there and in each system's own test file, so
// that what a system gives of its own stands beside what every system gives.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "platform/charset.h"
#include "tests/support/case_name.h"

namespace test_support {

// EncodeText(text, charset) gives bytes.
struct EncodeCase {
  const char* name;
  std::u16string text;
  std::string_view charset;
  std::string bytes;
};

// DecodeText(bytes, charset, invalid) gives text.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string_view charset;
  platform::InvalidBytes invalid;
  std::u16string text;
};

// EncodeText gives each case's bytes; DecodeText gives each case's text.
class EncodeTextTest : public testing::TestWithParam<EncodeCase> {};
class DecodeTextTest : public testing::TestWithParam<DecodeCase> {};

inline constexpr platform::InvalidBytes kEscape = platform::InvalidBytes::kEscape;
inline constexpr platform::InvalidBytes kReplace = platform::InvalidBytes::kReplace;

}  // namespace test_support
