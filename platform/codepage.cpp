// Conversion between UTF-16 text and byte encodings through glibc's iconv.
//
// Every charset is converted by iconv, with one descriptor per charset, direction and thread,
// reset before each conversion (a TextDecoder, which spans many calls, has one of its own).
// Code page 932 carries most of the program's text, so its conversions run on lookup tables
// instead, filled once from iconv's own answers for every code unit and every one- and two-byte
// sequence: they give exactly what iconv gives, only faster. Its bytes converted straight into
// another charset run on a table of the same kind, filled from the conversions through text.

#include "platform/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace platform {
namespace {

constexpr char16_t kReplacementCharacter = u'\uFFFD';
constexpr char kQuestionMark = '?';

constexpr bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
constexpr bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }
// The lone surrogates that stand for one undecodable byte each.
constexpr bool IsByteEscape(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }
constexpr char EscapedByte(char16_t c) { return static_cast<char>(c - 0xDC00); }

constexpr char16_t InvalidByteUnit(char byte, InvalidBytes invalid) {
  return invalid == InvalidBytes::kEscape
             ? static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(byte))
             : kReplacementCharacter;
}

// A valid surrogate pair starts at text[i].
constexpr bool PairAt(std::u16string_view text, std::size_t i) {
  return IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]);
}

// iconv's name for UTF-16 in this machine's byte order, so that its units are char16_t as is.
constexpr const char* kNativeUtf16 =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// ---------------------------------------------------------------------------------------------
// ASCII runs

constexpr std::uint64_t kHighBitOfEachByte = 0x8080808080808080;
constexpr std::uint64_t kNonAsciiBitsOfEachUnit = 0xFF80FF80FF80FF80;

// The number of leading ASCII bytes.
std::size_t AsciiPrefix(std::string_view bytes) {
  std::size_t i = 0;
  for (std::uint64_t word; i + 8 <= bytes.size(); i += 8) {
    std::memcpy(&word, bytes.data() + i, 8);
    if ((word & kHighBitOfEachByte) != 0) break;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

// The number of leading ASCII code units.
std::size_t AsciiPrefix(std::u16string_view text) {
  std::size_t i = 0;
  for (std::uint64_t word; i + 4 <= text.size(); i += 4) {
    std::memcpy(&word, text.data() + i, 8);
    if ((word & kNonAsciiBitsOfEachUnit) != 0) break;
  }
  while (i < text.size() && text[i] < 0x80) ++i;
  return i;
}

void WidenAscii(std::string_view bytes, char16_t* out) {
  for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
}

void NarrowAscii(std::u16string_view text, char* out) {
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(text[i]);
}

// ---------------------------------------------------------------------------------------------
// Charset names

// Whether name is the charset spelled `canonical` (upper case, without "-" and "_"), ignoring
// case, "-" and "_" in name.
bool NameIs(std::string_view name, std::string_view canonical) {
  std::size_t k = 0;
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (k == canonical.size() || canonical[k] != upper) return false;
    ++k;
  }
  return k == canonical.size();
}

enum class Route {
  kCp932Tables,  // code page 932 through the tables below
  kAsciiRuns,    // ASCII bytes are always ASCII characters: ASCII runs bypass iconv
  kIconv,        // everything through iconv
};

Route RouteOf(std::string_view charset) {
  if (NameIs(charset, "CP932")) return Route::kCp932Tables;
  // Stateless charsets whose multibyte sequences use bytes 0x80 to 0xFF only.
  if (NameIs(charset, "UTF8") || NameIs(charset, "EUCJP") || NameIs(charset, "EUCJPMS")) {
    return Route::kAsciiRuns;
  }
  return Route::kIconv;
}

// ---------------------------------------------------------------------------------------------
// iconv descriptors

enum class Direction { kEncode, kDecode };

class Iconv {
 public:
  Iconv(std::string_view charset, Direction direction) : charset_(charset) {
    const std::string& name = charset_;
    // iconv takes an empty name as the locale's charset; here it names none.
    if (!name.empty()) {
      cd_ = direction == Direction::kEncode ? iconv_open(name.c_str(), kNativeUtf16)
                                            : iconv_open(kNativeUtf16, name.c_str());
    }
    if (cd_ == kNone) {
      const int error = name.empty() ? EINVAL : errno;
      if (error == EINVAL) {
        throw std::runtime_error("unknown charset \"" + name + "\": iconv cannot convert it");
      }
      throw std::runtime_error("cannot open a conversion for charset \"" + name +
                               "\": " + std::strerror(error));
    }
  }
  ~Iconv() {
    if (cd_ != kNone) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Back to the initial state, forgetting any shift state of an earlier conversion.
  void Reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

  // One call of iconv; returns false with errno set when it stopped short.
  bool Convert(const char*& in, std::size_t& in_left, char*& out, std::size_t& out_left) {
    char* in_pointer = const_cast<char*>(in);
    const std::size_t result = iconv(cd_, &in_pointer, &in_left, &out, &out_left);
    in = in_pointer;
    return result != static_cast<std::size_t>(-1);
  }

  // Writes the bytes that return to the initial shift state.
  bool Unshift(char*& out, std::size_t& out_left) {
    return iconv(cd_, nullptr, nullptr, &out, &out_left) != static_cast<std::size_t>(-1);
  }

  [[noreturn]] void ThrowError(int error) const {
    throw std::runtime_error("conversion with charset \"" + charset_ +
                             "\" failed: " + std::strerror(error));
  }

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));
  std::string charset_;
  iconv_t cd_ = kNone;
};

// ---------------------------------------------------------------------------------------------
// Growing output

// Makes room for at least `room` more elements after the first `used` of out.
template <typename String>
void Reserve(String& out, std::size_t used, std::size_t room) {
  if (out.size() - used < room) out.resize(std::max(out.size() * 2, used + room));
}

// ---------------------------------------------------------------------------------------------
// Encoding through iconv

// Appends the bytes of units to out[used..] as iconv writes them, a character that the charset
// cannot hold as `question` and a byte escape as its byte.
void EncodeRun(Iconv& cd, std::string_view question, std::u16string_view units, std::string& out,
               std::size_t& used) {
  const char* in = reinterpret_cast<const char*>(units.data());
  std::size_t in_left = units.size() * sizeof(char16_t);
  Reserve(out, used, units.size() * 2 + 16);
  while (in_left != 0) {
    char* o = out.data() + used;
    std::size_t o_left = out.size() - used;
    const bool done = cd.Convert(in, in_left, o, o_left);
    used = static_cast<std::size_t>(o - out.data());
    if (done) break;
    const int error = errno;
    if (error == E2BIG) {
      Reserve(out, used, (out.size() - used) * 2 + 16);
      continue;
    }
    if (error != EILSEQ && error != EINVAL) cd.ThrowError(error);
    // iconv stopped at a character: one it cannot write, or a lone surrogate.
    const std::size_t pos = units.size() - in_left / sizeof(char16_t);
    const char16_t c = units[pos];
    for (;;) {
      o = out.data() + used;
      o_left = out.size() - used;
      const bool unshifted = cd.Unshift(o, o_left);
      used = static_cast<std::size_t>(o - out.data());
      if (unshifted) break;
      Reserve(out, used, 16);
    }
    Reserve(out, used, question.size() + in_left + 16);
    std::size_t skip = 1;
    if (IsByteEscape(c)) {
      out[used++] = EscapedByte(c);
    } else {
      std::memcpy(out.data() + used, question.data(), question.size());
      used += question.size();
      if (PairAt(units, pos)) skip = 2;
    }
    in += skip * sizeof(char16_t);
    in_left -= skip * sizeof(char16_t);
  }
}

// "?" as the charset writes it.
std::string QuestionMarkIn(Iconv& cd) {
  std::string question;
  std::size_t used = 0;
  cd.Reset();
  EncodeRun(cd, std::string_view(&kQuestionMark, 1), u"?", question, used);
  question.resize(used);
  return question.empty() ? std::string(1, kQuestionMark) : question;
}

// A descriptor of this thread's cache.
struct Conversion {
  Conversion(std::string_view charset, Direction direction)
      : cd(charset, direction),
        question(direction == Direction::kEncode ? QuestionMarkIn(cd) : std::string()) {}

  Iconv cd;
  std::string question;  // "?" in the charset, for encoding
};

// This thread's descriptor for charset and direction, opened on first use.
Conversion& CachedConversion(std::string_view charset, Direction direction) {
  struct Entry {
    std::string charset;
    Direction direction;
    std::unique_ptr<Conversion> conversion;
  };
  thread_local std::vector<Entry> cache;
  for (Entry& entry : cache) {
    if (entry.direction == direction && entry.charset == charset) return *entry.conversion;
  }
  auto conversion = std::make_unique<Conversion>(charset, direction);
  cache.push_back(Entry{std::string(charset), direction, std::move(conversion)});
  return *cache.back().conversion;
}

std::string EncodeWithIconv(std::u16string_view text, std::string_view charset, Route route) {
  Conversion& conversion = CachedConversion(charset, Direction::kEncode);
  Iconv& cd = conversion.cd;
  const std::string_view question = conversion.question;
  cd.Reset();
  std::string out(text.size() + 16, '\0');
  std::size_t used = 0;
  if (route == Route::kAsciiRuns) {
    std::size_t i = 0;
    while (i < text.size()) {
      const std::size_t ascii = AsciiPrefix(text.substr(i));
      Reserve(out, used, ascii);
      NarrowAscii(text.substr(i, ascii), out.data() + used);
      used += ascii;
      i += ascii;
      std::size_t end = i;
      while (end < text.size() && text[end] >= 0x80) ++end;
      if (end != i) EncodeRun(cd, question, text.substr(i, end - i), out, used);
      i = end;
    }
  } else {
    EncodeRun(cd, question, text, out, used);
  }
  for (;;) {
    char* o = out.data() + used;
    std::size_t o_left = out.size() - used;
    const bool unshifted = cd.Unshift(o, o_left);
    used = static_cast<std::size_t>(o - out.data());
    if (unshifted) break;
    Reserve(out, used, 16);
  }
  out.resize(used);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Decoding through iconv

// Appends the text of bytes to out[used..] and returns the number of bytes used: all of them,
// unless hold is set and they end inside a sequence, which is then left over.
std::size_t DecodeRun(Iconv& cd, std::string_view bytes, bool hold, InvalidBytes invalid,
                      std::u16string& out, std::size_t& used) {
  const char* in = bytes.data();
  std::size_t in_left = bytes.size();
  Reserve(out, used, bytes.size() + 8);
  while (in_left != 0) {
    char* const start = reinterpret_cast<char*>(out.data());
    char* o = reinterpret_cast<char*>(out.data() + used);
    std::size_t o_left = (out.size() - used) * sizeof(char16_t);
    const bool done = cd.Convert(in, in_left, o, o_left);
    used = static_cast<std::size_t>(o - start) / sizeof(char16_t);
    if (done) break;
    const int error = errno;
    if (error == E2BIG) {
      Reserve(out, used, (out.size() - used) * 2 + 8);
      continue;
    }
    if (error == EINVAL && hold) break;
    if (error != EILSEQ && error != EINVAL) cd.ThrowError(error);
    // Not the start of a valid sequence: the first byte stands for itself, and decoding
    // resumes at the next one.
    Reserve(out, used, in_left + 8);
    out[used++] = InvalidByteUnit(*in, invalid);
    ++in;
    --in_left;
  }
  return bytes.size() - in_left;
}

std::size_t DecodeWithIconv(Iconv& cd, Route route, std::string_view bytes, bool hold,
                            InvalidBytes invalid, std::u16string& out) {
  std::size_t used = out.size();
  out.resize(used + bytes.size() + 8);
  std::size_t i = 0;
  if (route == Route::kAsciiRuns) {
    while (i < bytes.size()) {
      const std::size_t ascii = AsciiPrefix(bytes.substr(i));
      Reserve(out, used, ascii);
      WidenAscii(bytes.substr(i, ascii), out.data() + used);
      used += ascii;
      i += ascii;
      std::size_t end = i;
      while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x80) ++end;
      if (end == i) continue;
      // A sequence cut by an ASCII byte is invalid; only one cut by the end may be held back.
      const bool at_end = end == bytes.size();
      const std::size_t run = end - i;
      const std::size_t decoded =
          DecodeRun(cd, bytes.substr(i, run), hold && at_end, invalid, out, used);
      i += decoded;
      if (decoded != run) break;
    }
  } else {
    i = DecodeRun(cd, bytes, hold, invalid, out, used);
  }
  out.resize(used);
  return i;
}

// ---------------------------------------------------------------------------------------------
// Code page 932 tables

[[noreturn]] void ThrowTableError(const char* what, unsigned value) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", value);
  throw std::runtime_error(std::string("cannot build the CP932 conversion tables: iconv gives an "
                                       "unexpected result for ") +
                           what + " " + hex);
}

// The legacy bytes of one BMP code unit. A surrogate needs its neighbour: its entry is marked,
// and holds the "?" of a lone surrogate.
struct alignas(4) Cp932Code {
  std::array<char, 2> bytes;
  std::uint8_t length;
  std::uint8_t surrogate;  // 1 for U+D800 to U+DFFF, else 0
};
using Cp932EncodeTable = std::array<Cp932Code, 0x10000>;

std::unique_ptr<const Cp932EncodeTable> BuildCp932EncodeTable() {
  Iconv cd(kLegacyCharset, Direction::kEncode);
  auto table = std::make_unique<Cp932EncodeTable>();
  for (unsigned u = 0; u < 0x10000; ++u) {
    const char16_t unit = static_cast<char16_t>(u);
    Cp932Code& code = (*table)[u];
    if (IsSurrogate(unit)) {
      code = Cp932Code{{kQuestionMark, 0}, 1, 1};
      continue;
    }
    const char* in = reinterpret_cast<const char*>(&unit);
    std::size_t in_left = sizeof unit;
    std::array<char, 8> bytes{};
    char* o = bytes.data();
    std::size_t o_left = bytes.size();
    cd.Reset();
    const bool done = cd.Convert(in, in_left, o, o_left) && cd.Unshift(o, o_left);
    const std::size_t length = bytes.size() - o_left;
    if (!done && errno == EILSEQ && length == 0) {
      code = Cp932Code{{kQuestionMark, 0}, 1, 0};
    } else if (done && length == 1) {
      code = Cp932Code{{bytes[0], 0}, 1, 0};
    } else if (done && length == 2 && static_cast<unsigned char>(bytes[0]) >= 0x80) {
      code = Cp932Code{{bytes[0], bytes[1]}, 2, 0};
    } else {
      ThrowTableError("code unit", u);
    }
  }
  return table;
}

const Cp932EncodeTable& Cp932Encoding() {
  static const std::unique_ptr<const Cp932EncodeTable> table = BuildCp932EncodeTable();
  return *table;
}

// Table values that are no character: iconv never decodes to these noncharacters.
constexpr char16_t kLeadByte = 0xFFFE;
constexpr char16_t kNoCharacter = 0xFFFF;

struct Cp932DecodeTables {
  std::array<char16_t, 0x100> single;       // by byte: its character, kLeadByte or kNoCharacter
  std::array<char16_t, 0x80 * 0x100> pair;  // by (lead - 0x80) * 256 + trail
};

constexpr std::size_t PairIndex(unsigned char lead, unsigned char trail) {
  return static_cast<std::size_t>(lead - 0x80) << 8 | trail;
}

enum class Outcome { kCharacter, kIncomplete, kInvalid };

// What iconv makes of bytes alone; a character only when it is one code unit from all bytes.
Outcome Probe(Iconv& cd, std::string_view bytes, char16_t& unit, unsigned what) {
  const char* in = bytes.data();
  std::size_t in_left = bytes.size();
  std::array<char16_t, 4> units{};
  char* o = reinterpret_cast<char*>(units.data());
  std::size_t o_left = sizeof units;
  cd.Reset();
  const bool done = cd.Convert(in, in_left, o, o_left);
  const int error = errno;
  const std::size_t count = (sizeof units - o_left) / sizeof(char16_t);
  if (done && count == 1 && units[0] < kLeadByte && !IsSurrogate(units[0])) {
    unit = units[0];
    return Outcome::kCharacter;
  }
  if (!done && count == 0 && in_left == bytes.size()) {
    if (error == EINVAL) return Outcome::kIncomplete;
    if (error == EILSEQ) return Outcome::kInvalid;
  }
  ThrowTableError("bytes", what);
}

std::unique_ptr<const Cp932DecodeTables> BuildCp932DecodeTables() {
  Iconv cd(kLegacyCharset, Direction::kDecode);
  auto tables = std::make_unique<Cp932DecodeTables>();
  tables->pair.fill(kNoCharacter);
  for (unsigned b = 0; b < 0x100; ++b) {
    const char byte = static_cast<char>(b);
    char16_t unit = 0;
    switch (Probe(cd, std::string_view(&byte, 1), unit, b)) {
      case Outcome::kCharacter:
        tables->single[b] = unit;
        break;
      case Outcome::kInvalid:
        tables->single[b] = kNoCharacter;
        break;
      case Outcome::kIncomplete:
        if (b < 0x80) ThrowTableError("byte", b);
        tables->single[b] = kLeadByte;
        for (unsigned t = 0; t < 0x100; ++t) {
          const char two[2] = {byte, static_cast<char>(t)};
          if (Probe(cd, std::string_view(two, 2), unit, b << 8 | t) == Outcome::kCharacter) {
            tables->pair[PairIndex(static_cast<unsigned char>(b), static_cast<unsigned char>(t))] =
                unit;
          }
        }
        break;
    }
  }
  return tables;
}

const Cp932DecodeTables& Cp932Decoding() {
  static const std::unique_ptr<const Cp932DecodeTables> tables = BuildCp932DecodeTables();
  return *tables;
}

// ---------------------------------------------------------------------------------------------
// Code page 932 through the tables

// The legacy bytes of the character at text[i] (a surrogate, alone or in a pair) written at o;
// returns the number of code units used. Needs room for two bytes per unit used.
std::size_t EncodeCp932Surrogates(std::u16string_view text, std::size_t i, char*& o) {
  const char16_t c = text[i];
  if (IsByteEscape(c)) {
    *o++ = EscapedByte(c);
    return 1;
  }
  if (!PairAt(text, i)) {
    *o++ = kQuestionMark;
    return 1;
  }
  // Characters above U+FFFF are rare: ask iconv.
  std::string bytes;
  std::size_t used = 0;
  Conversion& conversion = CachedConversion(kLegacyCharset, Direction::kEncode);
  conversion.cd.Reset();
  EncodeRun(conversion.cd, conversion.question, text.substr(i, 2), bytes, used);
  if (used == 0 || used > 4) {
    *o++ = kQuestionMark;
  } else {
    std::memcpy(o, bytes.data(), used);
    o += used;
  }
  return 2;
}

// The number of bytes that EncodeCp932To writes for text, exact but for surrogates, which count
// two bytes each: a surrogate pair gives at most four (EncodeCp932Surrogates), a lone surrogate
// or a byte escape one.
std::size_t Cp932Length(std::u16string_view text) {
  std::size_t i = AsciiPrefix(text);
  std::size_t length = i;
  if (i == text.size()) return length;
  const Cp932EncodeTable& table = Cp932Encoding();
  for (; i < text.size(); ++i) {
    const Cp932Code code = table[text[i]];
    length += code.length + code.surrogate;
  }
  return length;
}

// Code units converted at a time before the check for surrogates.
constexpr std::size_t kEncodeBlockUnits = 64;

// Writes the legacy bytes of text at out and returns the end of what it wrote. out needs room for
// Cp932Length(text) + 1 bytes (a single-byte code writes a second byte that the next code
// overwrites), which is never more than two per code unit.
char* EncodeCp932To(std::u16string_view text, char* out) {
  std::size_t i = AsciiPrefix(text);
  NarrowAscii(text.substr(0, i), out);
  char* o = out + i;
  if (i == text.size()) return o;
  const Cp932EncodeTable& table = Cp932Encoding();
  while (i < text.size()) {
    // A block through the table without a branch per unit, but for four ASCII units at a time
    // (entries are copied, so that the stores through o do not make the compiler read them
    // again) ...
    const std::size_t block_start = i;
    const std::size_t block_end = std::min(text.size(), i + kEncodeBlockUnits);
    char* const block_out = o;
    unsigned surrogates = 0;
    for (; i + 4 <= block_end; i += 4) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if ((word & kNonAsciiBitsOfEachUnit) == 0) {
        for (std::size_t k = 0; k < 4; ++k) o[k] = static_cast<char>(text[i + k]);
        o += 4;
        continue;
      }
      for (std::size_t k = 0; k < 4; ++k) {
        const Cp932Code code = table[text[i + k]];
        std::memcpy(o, code.bytes.data(), 2);
        o += code.length;
        surrogates |= code.surrogate;
      }
    }
    for (; i < block_end; ++i) {
      const Cp932Code code = table[text[i]];
      std::memcpy(o, code.bytes.data(), 2);
      o += code.length;
      surrogates |= code.surrogate;
    }
    if (surrogates == 0) continue;
    // ... and once more, unit by unit, when it holds a surrogate.
    i = block_start;
    o = block_out;
    while (i < block_end) {
      const Cp932Code code = table[text[i]];
      if (code.surrogate != 0) {
        i += EncodeCp932Surrogates(text, i, o);
        continue;
      }
      std::memcpy(o, code.bytes.data(), 2);
      o += code.length;
      ++i;
    }
  }
  return o;
}

std::string EncodeCp932(std::u16string_view text) {
  // Sized exactly up front (but for surrogate pairs), so that no more is filled than is used.
  std::string out(Cp932Length(text) + 1, '\0');
  char* const end = EncodeCp932To(text, out.data());
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

// Appends the text of bytes to out; returns the number of bytes used, all unless hold is set and
// the last byte is a lead byte.
std::size_t DecodeCp932(std::string_view bytes, bool hold, InvalidBytes invalid,
                        std::u16string& out) {
  const std::size_t start = out.size();
  const std::size_t n = bytes.size();
  out.resize(start + n);
  char16_t* o = out.data() + start;
  std::size_t i = AsciiPrefix(bytes);
  WidenAscii(bytes.substr(0, i), o);
  o += i;
  if (i != n) {
    const Cp932DecodeTables& tables = Cp932Decoding();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    while (i < n) {
      const unsigned char b = p[i];
      if (b < 0x80) {
        const std::size_t ascii = AsciiPrefix(bytes.substr(i));
        WidenAscii(bytes.substr(i, ascii), o);
        i += ascii;
        o += ascii;
        continue;
      }
      const char16_t unit = tables.single[b];
      if (unit < kLeadByte) {
        *o++ = unit;
        ++i;
        continue;
      }
      if (unit == kLeadByte) {
        if (i + 1 < n) {
          const char16_t paired = tables.pair[PairIndex(b, p[i + 1])];
          if (paired != kNoCharacter) {
            *o++ = paired;
            i += 2;
            continue;
          }
        } else if (hold) {
          break;
        }
      }
      *o++ = InvalidByteUnit(static_cast<char>(b), invalid);
      ++i;
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return i;
}

// ---------------------------------------------------------------------------------------------
// Code page 932 straight into another charset

// The bytes in the target charset of one code-page character, or of one invalid byte.
struct TranscodedCode {
  std::array<char, 3> bytes;
  std::uint8_t length;  // 0: no character
};
static_assert(sizeof(TranscodedCode) == 4);

// The most bytes of the target charset for one byte of the code page.
constexpr std::size_t kMaxTranscodedBytesPerByte = 3;

// For every valid single byte and double-byte code of code page 932, what EncodeText makes of
// the character that DecodeCp932 reads from it, and what it makes of the surrogate escape of an
// invalid byte.
struct LegacyTranscodeTable {
  std::array<TranscodedCode, 0x100> single{};   // by byte; length 0 for a lead or invalid byte
  std::array<TranscodedCode, 0x100> invalid{};  // by byte: the byte as an invalid byte
  std::array<bool, 0x100> lead{};               // by byte: whether it is a lead byte
  std::vector<TranscodedCode> pairs;            // by PairIndex; length 0 for no character
  bool ascii_as_is = false;                     // the bytes 0 to 0x7F stand for themselves
};

TranscodedCode TranscodedUnit(char16_t unit, std::string_view charset) {
  const std::string bytes = EncodeText(std::u16string_view(&unit, 1), charset);
  if (bytes.empty() || bytes.size() > kMaxTranscodedBytesPerByte) {
    throw std::runtime_error("cannot convert code page 932 into charset \"" + std::string(charset) +
                             "\": a character takes " + std::to_string(bytes.size()) + " bytes");
  }
  TranscodedCode code{{0, 0, 0}, static_cast<std::uint8_t>(bytes.size())};
  std::memcpy(code.bytes.data(), bytes.data(), bytes.size());
  return code;
}

LegacyTranscodeTable BuildLegacyTranscodeTable(std::string_view charset) {
  const Cp932DecodeTables& decoding = Cp932Decoding();
  LegacyTranscodeTable table;
  table.pairs.assign(0x80 * 0x100, TranscodedCode{{0, 0, 0}, 0});
  for (unsigned b = 0; b < 0x100; ++b) {
    table.invalid[b] =
        TranscodedUnit(InvalidByteUnit(static_cast<char>(b), InvalidBytes::kEscape), charset);
    const char16_t unit = decoding.single[b];
    if (unit < kLeadByte) table.single[b] = TranscodedUnit(unit, charset);
    if (unit != kLeadByte) continue;
    table.lead[b] = true;
    for (unsigned t = 0; t < 0x100; ++t) {
      const char16_t paired =
          decoding.pair[PairIndex(static_cast<unsigned char>(b), static_cast<unsigned char>(t))];
      if (paired != kNoCharacter) {
        table.pairs[PairIndex(static_cast<unsigned char>(b), static_cast<unsigned char>(t))] =
            TranscodedUnit(paired, charset);
      }
    }
  }
  table.ascii_as_is = true;
  for (unsigned b = 0; b < 0x80; ++b) {
    const TranscodedCode& code = table.single[b];
    if (code.length != 1 || static_cast<unsigned char>(code.bytes[0]) != b) {
      table.ascii_as_is = false;
    }
  }
  return table;
}

// Writes code at o, with as many bytes after it as make four, which later codes overwrite; returns
// the end of the code. Takes the code by value, so that the store does not make the compiler read
// the table entry again.
char* Put(TranscodedCode code, char* o) {
  std::memcpy(o, &code, sizeof code);
  return o + code.length;
}

// Writes the converted bytes at o, which has room for kMaxTranscodedBytesPerByte per byte and
// one more, and returns the end of what it wrote; sets used to the number of bytes used, all
// unless hold is set and the last is a lead byte.
char* Transcode(const LegacyTranscodeTable& table, std::string_view bytes, bool hold, char* o,
                std::size_t& used) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const bool ascii_as_is = table.ascii_as_is;
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80 && ascii_as_is) {
      const std::size_t ascii = AsciiPrefix(bytes.substr(i));
      std::memcpy(o, p + i, ascii);
      i += ascii;
      o += ascii;
      continue;
    }
    if (b >= 0x80 && i + 1 < n) {
      const TranscodedCode paired = table.pairs[PairIndex(b, p[i + 1])];
      if (paired.length != 0) {
        o = Put(paired, o);
        i += 2;
        continue;
      }
    } else if (table.lead[b] && hold) {
      break;
    }
    const TranscodedCode code = table.single[b];
    if (code.length != 0) {
      o = Put(code, o);
      ++i;
      continue;
    }
    o = Put(table.invalid[b], o);
    ++i;
  }
  used = i;
  return o;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Public operations

std::string EncodeText(std::u16string_view text, std::string_view charset) {
  const Route route = RouteOf(charset);
  if (route == Route::kCp932Tables) return EncodeCp932(text);
  return EncodeWithIconv(text, charset, route);
}

std::u16string DecodeText(std::string_view bytes, std::string_view charset, InvalidBytes invalid) {
  std::u16string out;
  const Route route = RouteOf(charset);
  if (route == Route::kCp932Tables) {
    DecodeCp932(bytes, false, invalid, out);
  } else {
    Iconv& cd = CachedConversion(charset, Direction::kDecode).cd;
    cd.Reset();
    DecodeWithIconv(cd, route, bytes, false, invalid, out);
  }
  return out;
}

struct TextDecoder::State {
  State(std::string_view charset, InvalidBytes invalid_bytes)
      : route(RouteOf(charset)), invalid(invalid_bytes) {
    // A decoder of its own keeps a stateful charset's shift state from chunk to chunk.
    if (route != Route::kCp932Tables) cd = std::make_unique<Iconv>(charset, Direction::kDecode);
  }

  // Appends the text of bytes to out; returns the number of bytes used.
  std::size_t Convert(std::string_view bytes, bool hold, std::u16string& out) {
    if (route == Route::kCp932Tables) return DecodeCp932(bytes, hold, invalid, out);
    return DecodeWithIconv(*cd, route, bytes, hold, invalid, out);
  }

  Route route;
  InvalidBytes invalid;
  std::unique_ptr<Iconv> cd;
  std::string pending;  // the start of a sequence that the last chunk cut off
};

TextDecoder::TextDecoder(std::string_view charset, InvalidBytes invalid)
    : state_(std::make_unique<State>(charset, invalid)) {}

TextDecoder::~TextDecoder() = default;

void TextDecoder::Decode(std::string_view chunk, bool last, std::u16string& out) {
  State& s = *state_;
  if (!s.pending.empty()) {
    // Finish the cut sequence with the first bytes of chunk; no sequence is this long.
    constexpr std::size_t kJoin = 16;
    const std::size_t take = std::min(chunk.size(), kJoin);
    const bool whole = take == chunk.size();
    std::string joined = s.pending + std::string(chunk.substr(0, take));
    const std::size_t used = s.Convert(joined, whole ? !last : true, out);
    if (used >= s.pending.size()) {
      chunk.remove_prefix(used - s.pending.size());
      s.pending.clear();
    } else if (whole) {
      s.pending = joined.substr(used);
      return;
    } else {
      // Still cut: take the whole chunk along.
      joined = joined.substr(used) + std::string(chunk.substr(take));
      s.pending.clear();
      const std::size_t rest = s.Convert(joined, !last, out);
      s.pending = joined.substr(rest);
      return;
    }
  }
  const std::size_t used = s.Convert(chunk, !last, out);
  s.pending.assign(chunk.substr(used));
}

struct LegacyTranscoder::State {
  explicit State(std::string_view charset) : table(BuildLegacyTranscodeTable(charset)) {}

  LegacyTranscodeTable table;
  std::vector<char> out;
  bool pending = false;  // a lead byte that the last chunk cut off
  unsigned char lead = 0;
};

LegacyTranscoder::LegacyTranscoder(std::string_view charset) {
  const Route route = RouteOf(charset);
  if (route == Route::kIconv) {
    // Only charsets without shift states or byte order marks give a character the same bytes
    // wherever it stands.
    CachedConversion(charset, Direction::kEncode);  // names an unknown charset as such
    throw std::runtime_error("cannot convert code page 932 straight into charset \"" +
                             std::string(charset) +
                             "\": only CP932, UTF-8, EUC-JP and EUC-JP-MS are supported");
  }
  state_ = std::make_unique<State>(charset);
}

LegacyTranscoder::~LegacyTranscoder() = default;

std::string_view LegacyTranscoder::Convert(std::string_view chunk, bool last) {
  State& s = *state_;
  const std::size_t room = (chunk.size() + 1) * kMaxTranscodedBytesPerByte + sizeof(TranscodedCode);
  if (s.out.size() < room) s.out.resize(room);
  char* o = s.out.data();
  if (s.pending) {
    // The cut character: the lead byte with the first byte of this chunk, or the lead byte alone.
    if (chunk.empty() && !last) return {};
    const TranscodedCode* code = &s.table.invalid[s.lead];
    if (!chunk.empty()) {
      const TranscodedCode& paired =
          s.table.pairs[PairIndex(s.lead, static_cast<unsigned char>(chunk.front()))];
      if (paired.length != 0) {
        code = &paired;
        chunk.remove_prefix(1);
      }
    }
    o = Put(*code, o);
    s.pending = false;
  }
  std::size_t used = 0;
  o = Transcode(s.table, chunk, !last, o, used);
  if (used != chunk.size()) {
    s.pending = true;
    s.lead = static_cast<unsigned char>(chunk[used]);
  }
  return std::string_view(s.out.data(), static_cast<std::size_t>(o - s.out.data()));
}

std::string ToLegacyBytes(std::u16string_view text) { return EncodeCp932(text); }

std::size_t ToLegacyBytes(std::u16string_view text, std::span<char> out) {
  if (out.size() / 2 < text.size()) {
    throw std::length_error("ToLegacyBytes: room for " + std::to_string(out.size()) +
                            " bytes is less than two per code unit of " +
                            std::to_string(text.size()));
  }
  return static_cast<std::size_t>(EncodeCp932To(text, out.data()) - out.data());
}

std::u16string FromLegacyBytes(std::string_view bytes) {
  std::u16string out;
  DecodeCp932(bytes, false, InvalidBytes::kEscape, out);
  return out;
}

std::uint16_t LegacyCode(std::u16string_view character) {
  if (character.size() == 1) {
    const char16_t c = character[0];
    if (c < 0x80) return c;
    if (IsByteEscape(c)) return static_cast<std::uint16_t>(c - 0xDC00);
    if (IsSurrogate(c)) return kQuestionMark;
    const Cp932Code& code = Cp932Encoding()[c];
    const auto first = static_cast<unsigned char>(code.bytes[0]);
    const auto second = static_cast<unsigned char>(code.bytes[1]);
    return static_cast<std::uint16_t>(code.length == 2 ? first << 8 | second : first);
  }
  if (character.size() != 2 || !PairAt(character, 0)) {
    throw std::runtime_error("LegacyCode: expected one character, got " +
                             std::to_string(character.size()) + " code units");
  }
  const std::string bytes = EncodeCp932(character);
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() >= 2 && first >= 0x80) {
    return static_cast<std::uint16_t>(first << 8 | static_cast<unsigned char>(bytes[1]));
  }
  return first;
}

}  // namespace platform
