// The URL codec against independent references. The first input byte chooses how the rest
// becomes text (one code unit per byte, little-endian UTF-16 units, or code page 932 bytes
// decoded); every operation then runs on that text:
//
// - each encoder gives exactly what its reference gives, holds only the characters it may hold
//   (upper-case hexadecimal after every "%"), and stays within its worst-case length;
// - UrlDecode of a percent encoder's output gives back the bytes it encoded: UTF-8 (a lone
//   surrogate as the three-byte form of its value), the legacy bytes, the EUC-JP bytes;
// - UrlDecode of any text gives what a plain one-pass reference decoder gives, at most one
//   byte per code unit, in a vector of exactly that size (an empty text leaves it alone);
// - the "%u" form undoes to the text.
//
// The length limits (std::length_error above a few hundred million code units) lie far beyond
// any fuzz input; LLVMFuzzerInitialize checks them once on texts in reserved zero pages.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/cp932.h"
#include "codepage/utf16.h"
#include "fuzz/fuzz_check.h"
#include "platform/charset.h"
#include "tests/url_encode_oracle.h"
#include "url_encode/url_encode.h"

namespace {

using codec_oracle::ReferenceUtf8;

constexpr char16_t kHex[] = u"0123456789ABCDEF";

// "@", "*", "-", ".", "_" and the ASCII letters and digits (a range check: the oracle's table
// search would take most of the target's time).
bool IsUnreserved(std::uint32_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'@' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'*' || c == u'-' || c == u'.' || c == u'_';
}

void PutTriplet(std::u16string& out, std::uint8_t b) { out += {u'%', kHex[b >> 4], kHex[b & 15]}; }

// A byte outside a double-byte character: "+", itself or its triplet.
void PutSingleByte(std::u16string& out, std::uint8_t b) {
  if (b == ' ') {
    out += u'+';
  } else if (IsUnreserved(b)) {
    out += static_cast<char16_t>(b);
  } else {
    PutTriplet(out, b);
  }
}

// Each byte on its own: the whole UTF-8 encoding.
std::u16string PercentEncodeBytes(std::string_view bytes) {
  std::u16string out;
  for (const char b : bytes) PutSingleByte(out, static_cast<std::uint8_t>(b));
  return out;
}

std::uint8_t At(std::string_view bytes, std::size_t i) {
  return static_cast<std::uint8_t>(bytes[i]);
}

// Shift_JIS: a lead byte 0x81-0x9F or 0xE0-0xEF and the byte after it, whatever it is, as
// triplets; every other byte on its own.
std::u16string ReferenceSjis(std::string_view legacy) {
  std::u16string out;
  for (std::size_t i = 0; i < legacy.size(); ++i) {
    const std::uint8_t b = At(legacy, i);
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF)) {
      PutTriplet(out, b);
      if (i + 1 < legacy.size()) PutTriplet(out, At(legacy, ++i));
    } else {
      PutSingleByte(out, b);
    }
  }
  return out;
}

// The EUC-JP bytes of the code page 932 pair (lead, trail), by JIS X 0208 row and cell; the
// user-defined rows 0xF0-0xF4 move 10 first bytes down (to 0xF5-0xFE), the rows from 0xF5 on
// have the first byte 0xFF.
std::pair<std::uint8_t, std::uint8_t> ReferenceEucPair(std::uint8_t lead, std::uint8_t trail) {
  int row = (lead <= 0x9F ? lead - 0x81 : lead - 0xC1) * 2 + 0x21;
  int cell = 0;
  if (trail >= 0x9F) {
    row += 1;
    cell = trail - 0x9F + 0x21;
  } else {
    cell = trail - 0x40 + 0x21 - (trail >= 0x80 ? 1 : 0);
  }
  int first = row + 0x80;
  if (lead >= 0xF5) {
    first = 0xFF;
  } else if (lead >= 0xF0) {
    first -= 0x0A;
  }
  return {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(cell + 0x80)};
}

std::u16string ReferenceEuc(std::string_view legacy) {
  std::u16string out;
  for (std::size_t i = 0; i < legacy.size(); ++i) {
    const std::uint8_t b = At(legacy, i);
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    if (b >= 0xA1 && b <= 0xDF) {
      PutTriplet(out, 0x8E);
      PutTriplet(out, b);
    } else if (lead && i + 1 < legacy.size() &&
               ((At(legacy, i + 1) >= 0x40 && At(legacy, i + 1) <= 0x7E) ||
                (At(legacy, i + 1) >= 0x80 && At(legacy, i + 1) <= 0xFC))) {
      const auto [first, second] = ReferenceEucPair(b, At(legacy, ++i));
      PutTriplet(out, first);
      PutTriplet(out, second);
    } else {
      PutSingleByte(out, b);
    }
  }
  return out;
}

std::u16string ReferenceUnicode(std::u16string_view text) {
  std::u16string out;
  for (const char16_t c : text) {
    if (IsUnreserved(c)) {
      out += c;
    } else {
      out += {u'%', u'u', kHex[c >> 12], kHex[(c >> 8) & 15], kHex[(c >> 4) & 15], kHex[c & 15]};
    }
  }
  return out;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// One pass: "%" and two digits, one digit or none; "+"; any other character (a surrogate pair
// as one) by its legacy code when that is one byte, else nothing.
std::string ReferenceDecode(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char16_t c = text[i];
    if (c == u'%') {
      const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
      const int low = high >= 0 && i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      if (low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 3;
      } else if (high >= 0) {
        out += static_cast<char>(high);
        i += 2;
      } else {
        out += '%';
        i += 1;
      }
    } else if (c == u'+') {
      out += ' ';
      i += 1;
    } else {
      const std::size_t length = codepage::PairAt(text, i) ? 2 : 1;
      const std::uint16_t code = codepage::LegacyCode(text.substr(i, length));
      if (code <= 0xFF) out += static_cast<char>(code);
      i += length;
    }
  }
  return out;
}

std::string Decoded(std::u16string_view encoded) {
  std::vector<std::uint8_t> bytes;
  const std::int32_t count = modUrlEncode::UrlDecode(encoded, bytes);
  FUZZ_CHECK(count >= 0 && static_cast<std::size_t>(count) == bytes.size());
  return {bytes.begin(), bytes.end()};
}

bool IsUpperHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); }

// "+", unreserved characters, and "%" followed by two upper-case digits, nothing else.
bool HoldsOnlyPercentAlphabet(std::u16string_view encoded) {
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char16_t c = encoded[i];
    if (c == u'+' || IsUnreserved(c)) continue;
    if (c != u'%' || i + 2 >= encoded.size() || !IsUpperHex(encoded[i + 1]) ||
        !IsUpperHex(encoded[i + 2])) {
      return false;
    }
    i += 2;
  }
  return true;
}

// Unreserved characters and "%u" followed by four upper-case digits, nothing else.
bool HoldsOnlyUnicodeAlphabet(std::u16string_view encoded) {
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char16_t c = encoded[i];
    if (IsUnreserved(c)) continue;
    if (c != u'%' || i + 5 >= encoded.size() || encoded[i + 1] != u'u') return false;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      if (!IsUpperHex(encoded[k])) return false;
    }
    i += 5;
  }
  return true;
}

// Whether every character of text, whose legacy bytes are `legacy`, has the same JIS X 0208 or
// JIS X 0201 code in code page 932 and in EUC-JP-MS: ASCII, half-width katakana, and the kana
// and kanji rows (first bytes 0x82-0x83, 0x88-0x9F and 0xE0-0xEA). Symbols and vendor rows
// differ between the two tables.
bool InJisRows(std::u16string_view text, std::string_view legacy) {
  std::size_t at = 0;  // the first legacy byte of the character
  for (const char16_t c : text) {
    if (codepage::IsSurrogate(c) || at >= legacy.size()) return false;
    if (c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F)) {
      ++at;
      continue;
    }
    const std::uint8_t lead = At(legacy, at);
    if (!((lead >= 0x82 && lead <= 0x83) || (lead >= 0x88 && lead <= 0x9F) ||
          (lead >= 0xE0 && lead <= 0xEA))) {
      return false;
    }
    at += 2;
  }
  return at == legacy.size();
}

void CheckUtf8(std::u16string_view text) {
  const std::u16string encoded = modUrlEncode::UrlEncodeUTF8(text);
  const std::string utf8 = ReferenceUtf8(text);
  FUZZ_CHECK(encoded.size() <= 9 * text.size());
  FUZZ_CHECK(HoldsOnlyPercentAlphabet(encoded));
  FUZZ_CHECK(encoded == PercentEncodeBytes(utf8));
  FUZZ_CHECK(Decoded(encoded) == utf8);
}

void CheckSjis(std::u16string_view text) {
  const std::u16string encoded = modUrlEncode::UrlEncodeSJIS(text);
  const std::string legacy = codepage::ToLegacyBytes(text);
  FUZZ_CHECK(encoded.size() <= 3 * legacy.size());
  FUZZ_CHECK(HoldsOnlyPercentAlphabet(encoded));
  FUZZ_CHECK(encoded == ReferenceSjis(legacy));
  FUZZ_CHECK(Decoded(encoded) == legacy);
}

void CheckEuc(std::u16string_view text) {
  const std::u16string encoded = modUrlEncode::UrlEncodeEUC(text);
  FUZZ_CHECK(encoded.size() <= 6 * text.size());
  FUZZ_CHECK(HoldsOnlyPercentAlphabet(encoded));
  const std::string legacy = codepage::ToLegacyBytes(text);
  FUZZ_CHECK(encoded == ReferenceEuc(legacy));
  if (InJisRows(text, legacy))
    FUZZ_CHECK(Decoded(encoded) == platform::EncodeText(text, "EUC-JP-MS"));
}

void CheckUnicode(std::u16string_view text) {
  const std::u16string encoded = modUrlEncode::UrlEncodeUnicode(text);
  FUZZ_CHECK(encoded.size() <= 6 * text.size());
  FUZZ_CHECK(HoldsOnlyUnicodeAlphabet(encoded));
  FUZZ_CHECK(encoded == ReferenceUnicode(text));
}

void CheckDecode(std::u16string_view text) {
  // Bytes already in the vector: replaced for a text, kept for an empty one.
  const std::vector<std::uint8_t> before = {0xA5, 0x5A, 0xA5};
  std::vector<std::uint8_t> bytes = before;
  const std::int32_t count = modUrlEncode::UrlDecode(text, bytes);
  FUZZ_CHECK(count >= 0 && static_cast<std::size_t>(count) <= text.size());
  if (text.empty()) {
    FUZZ_CHECK(count == 0 && bytes == before);
    return;
  }
  FUZZ_CHECK(bytes.size() == static_cast<std::size_t>(count));
  FUZZ_CHECK(std::string(bytes.begin(), bytes.end()) == ReferenceDecode(text));
}

// A text of `units` code units in reserved, never touched zero pages.
class ReservedText {
 public:
  explicit ReservedText(std::size_t units) : size_(units * sizeof(char16_t)) {
    memory_ = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    FUZZ_CHECK(memory_ != MAP_FAILED);
  }
  ~ReservedText() { munmap(memory_, size_); }
  ReservedText(const ReservedText&) = delete;
  ReservedText& operator=(const ReservedText&) = delete;
  std::u16string_view text() const {
    return {static_cast<const char16_t*>(memory_), size_ / sizeof(char16_t)};
  }

 private:
  std::size_t size_;
  void* memory_;
};

template <class Operation>
bool ThrowsLengthError(Operation operation) {
  try {
    operation();
  } catch (const std::length_error&) {
    return true;
  }
  return false;
}

// One code unit over each documented limit. UrlEncodeSJIS's limit counts legacy bytes after
// the conversion, which would take hundreds of megabytes; url_encode_test covers what is
// checked here as well.
void CheckLengthLimits() {
  {
    const ReservedText huge(238'609'295);
    FUZZ_CHECK(ThrowsLengthError([&] { modUrlEncode::UrlEncodeUTF8(huge.text()); }));
  }
  {
    const ReservedText huge(357'913'942);
    FUZZ_CHECK(ThrowsLengthError([&] { modUrlEncode::UrlEncodeEUC(huge.text()); }));
    FUZZ_CHECK(ThrowsLengthError([&] { modUrlEncode::UrlEncodeUnicode(huge.text()); }));
  }
  {
    const ReservedText huge(std::size_t{2'147'483'648});
    std::vector<std::uint8_t> bytes = {7};
    FUZZ_CHECK(ThrowsLengthError([&] { modUrlEncode::UrlDecode(huge.text(), bytes); }));
    FUZZ_CHECK(bytes == std::vector<std::uint8_t>{7});
  }
}

std::u16string InputText(std::uint8_t mode, std::string_view payload) {
  switch (mode % 3) {
    case 0:
      return fuzz::WidenedBytes(payload);
    case 1:
      return fuzz::Utf16LeUnits(payload);
    default:
      return codepage::FromLegacyBytes(payload);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (std::uint32_t c = 0; c < 0x10000; ++c) {
    FUZZ_CHECK(IsUnreserved(c) == codec_oracle::IsUnreserved(c));
  }
  CheckLengthLimits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::u16string text = InputText(data[0], fuzz::AsBytes(data + 1, size - 1));
  CheckUtf8(text);
  CheckSjis(text);
  CheckEuc(text);
  CheckUnicode(text);
  CheckDecode(text);
  return 0;
}
