// The page file name of every character, against glibc's iconv ("UTF-8" into "EUC-JP-MS"): the
// project's data (codepage/eucjp_ms.txt), its lookup and the UTF-8 decoding together give what
// iconv gives.

#include <iconv.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "codepage/page_file_name.h"

namespace {

std::string Utf8(char32_t code) {
  std::string bytes;
  if (code < 0x80) {
    bytes += static_cast<char>(code);
  } else if (code < 0x800) {
    bytes += static_cast<char>(0xC0 | code >> 6);
    bytes += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    bytes += static_cast<char>(0xE0 | code >> 12);
    bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    bytes += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | code >> 18);
    bytes += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    bytes += static_cast<char>(0x80 | (code & 0x3F));
  }
  return bytes;
}

// iconv's EUC-JP-MS bytes of text as upper-case hex pairs and ".txt"; "" when it has none.
std::string IconvFileName(iconv_t cd, std::string text) {
  char out[16];
  char* in = text.data();
  std::size_t in_left = text.size();
  char* o = out;
  std::size_t o_left = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in, &in_left, &o, &o_left) == static_cast<std::size_t>(-1)) return "";
  if (o == out) return "";
  std::string name;
  for (const char* p = out; p < o; ++p) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(*p));
    name += pair;
  }
  return name + ".txt";
}

TEST(PageFileNameGlibcTest, EveryCharacterHasTheFileNameThatIconvGives) {
  const iconv_t cd = iconv_open("EUC-JP-MS", "UTF-8");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  int named = 0;
  int mismatches = 0;
  for (char32_t code = 1; code <= 0x10FFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    const std::string text = Utf8(code);
    const std::string expected = IconvFileName(cd, text);
    std::string actual;
    try {
      actual = codepage::PageFileName(text);
      ++named;
    } catch (const std::invalid_argument&) {
    }
    if (actual != expected && ++mismatches <= 10) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(code) << ": iconv gives \""
                    << expected << "\", PageFileName \"" << actual << "\"";
    }
  }
  iconv_close(cd);
  EXPECT_EQ(mismatches, 0);
  // JIS X 0208, JIS X 0212, the vendor rows, the user-defined area and ASCII.
  EXPECT_GT(named, 15000);
}

}  // namespace
