// Code page 932 through lookup tables filled once from the system's own conversion
// (codepage/cp932_system.h): every code unit, every single byte and every lead byte with every
// trail byte is asked once, so the tables give exactly what the system gives, only faster.

#include "codepage/cp932.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "codepage/append_written.h"
#include "codepage/ascii.h"
#include "codepage/cp932_system.h"
#include "codepage/utf16.h"

namespace codepage {
namespace {

constexpr char kQuestionMark = '?';

[[noreturn]] void ThrowTableError(const char* what, unsigned value) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", value);
  throw std::runtime_error(std::string("cannot build the code page 932 tables: the system gives "
                                       "an unexpected result for ") +
                           what + " " + hex);
}

// ---------------------------------------------------------------------------------------------
// Encoding table

// The legacy bytes of one BMP code unit. A surrogate needs its neighbour: its entry is marked,
// and holds the "?" of a lone surrogate.
struct alignas(4) Cp932Code {
  std::array<char, 2> bytes;
  std::uint8_t length;
  std::uint8_t surrogate;  // 1 for U+D800 to U+DFFF, else 0
};
using Cp932EncodeTable = std::array<Cp932Code, 0x10000>;

std::unique_ptr<const Cp932EncodeTable> BuildCp932EncodeTable() {
  auto table = std::make_unique<Cp932EncodeTable>();
  for (unsigned u = 0; u < 0x10000; ++u) {
    const char16_t unit = static_cast<char16_t>(u);
    Cp932Code& code = (*table)[u];
    if (IsSurrogate(unit)) {
      code = Cp932Code{{kQuestionMark, 0}, 1, 1};
      continue;
    }
    const cp932_system::Code system = cp932_system::Encode(std::u16string_view(&unit, 1));
    if (system.length == 0) {
      code = Cp932Code{{kQuestionMark, 0}, 1, 0};
    } else if (system.length == 1) {
      code = Cp932Code{{system.bytes[0], 0}, 1, 0};
    } else if (system.length == 2 && static_cast<unsigned char>(system.bytes[0]) >= 0x80) {
      code = Cp932Code{{system.bytes[0], system.bytes[1]}, 2, 0};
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

// ---------------------------------------------------------------------------------------------
// Decoding tables

// Table values that are no character: no system decodes to these noncharacters.
constexpr char16_t kLeadByte = 0xFFFE;
constexpr char16_t kNoCharacter = 0xFFFF;

struct Cp932DecodeTables {
  std::array<char16_t, 0x100> single;       // by byte: its character, kLeadByte or kNoCharacter
  std::array<char16_t, 0x80 * 0x100> pair;  // by (lead - 0x80) * 256 + trail
};

constexpr std::size_t PairIndex(unsigned char lead, unsigned char trail) {
  return static_cast<std::size_t>(lead - 0x80) << 8 | trail;
}

// A decoded unit that the tables can hold: none of their marks, no surrogate.
bool Storable(char16_t unit) { return unit < kLeadByte && !IsSurrogate(unit); }

std::unique_ptr<const Cp932DecodeTables> BuildCp932DecodeTables() {
  auto tables = std::make_unique<Cp932DecodeTables>();
  tables->pair.fill(kNoCharacter);
  for (unsigned b = 0; b < 0x100; ++b) {
    const char byte = static_cast<char>(b);
    char16_t unit = 0;
    switch (cp932_system::Decode(std::string_view(&byte, 1), unit)) {
      case cp932_system::Outcome::kCharacter:
        if (!Storable(unit)) ThrowTableError("byte", b);
        tables->single[b] = unit;
        break;
      case cp932_system::Outcome::kInvalid:
        tables->single[b] = kNoCharacter;
        break;
      case cp932_system::Outcome::kIncomplete:
        if (b < 0x80) ThrowTableError("byte", b);
        tables->single[b] = kLeadByte;
        for (unsigned t = 0; t < 0x100; ++t) {
          const char two[2] = {byte, static_cast<char>(t)};
          if (cp932_system::Decode(std::string_view(two, 2), unit) ==
                  cp932_system::Outcome::kCharacter &&
              Storable(unit)) {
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
// Encoding through the tables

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
  // Characters above U+FFFF are rare: ask the system.
  const cp932_system::Code code = cp932_system::Encode(text.substr(i, 2));
  if (code.length == 0) {
    *o++ = kQuestionMark;
  } else {
    std::memcpy(o, code.bytes.data(), code.length);
    o += code.length;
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
  std::size_t i = NarrowAsciiPrefix(text, out);
  char* o = out + i;
  if (i == text.size()) return o;
  const Cp932EncodeTable& table = Cp932Encoding();
  while (i < text.size()) {
    // An ASCII run sixteen units at a time (every unit has a byte at least, so the room after o
    // holds the rest of the text as bytes) ...
    if (text[i] < 0x80) {
      const std::size_t ascii = NarrowAsciiPrefix(text.substr(i), o);
      i += ascii;
      o += ascii;
      continue;
    }
    // ... else a block through the table without a branch per unit, but for four ASCII units at a
    // time (entries are copied, so that the stores through o do not make the compiler read them
    // again) ...
    const std::size_t block_start = i;
    const std::size_t block_end = std::min(text.size(), i + kEncodeBlockUnits);
    char* const block_out = o;
    unsigned surrogates = 0;
    for (; i + 4 <= block_end; i += 4) {
      if (AllAscii4(text.data() + i)) {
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

}  // namespace

// ---------------------------------------------------------------------------------------------
// Public operations

std::string ToLegacyBytes(std::u16string_view text) {
  // Sized exactly up front (but for surrogate pairs), so that no more is filled than is used.
  std::string out(Cp932Length(text) + 1, '\0');
  char* const end = EncodeCp932To(text, out.data());
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

std::size_t ToLegacyBytes(std::u16string_view text, std::span<char> out) {
  if (out.size() / 2 < text.size()) {
    throw std::length_error("ToLegacyBytes: room for " + std::to_string(out.size()) +
                            " bytes is less than two per code unit of " +
                            std::to_string(text.size()));
  }
  return static_cast<std::size_t>(EncodeCp932To(text, out.data()) - out.data());
}

std::size_t AppendLegacyText(std::string_view bytes, bool hold, std::u16string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  // Never more code units than bytes. ASCII runs are widened straight into the text, and an
  // ASCII text never builds the tables.
  std::size_t i = 0;
  AppendWritten(out, n, [&](char16_t* o) { return i = WidenAsciiPrefix(bytes, o); });
  if (i == n) return i;
  const Cp932DecodeTables& tables = Cp932Decoding();
  AppendWritten(out, n - i, [&](char16_t* const begin) {
    char16_t* o = begin;
    while (i < n) {
      const unsigned char b = p[i];
      if (b < 0x80) {
        const std::size_t ascii = WidenAsciiPrefix(bytes.substr(i), o);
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
      *o++ = ByteEscape(static_cast<char>(b));
      ++i;
    }
    return o - begin;
  });
  return i;
}

std::u16string FromLegacyBytes(std::string_view bytes) {
  std::u16string out;
  AppendLegacyText(bytes, false, out);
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
  const std::string bytes = ToLegacyBytes(character);
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() >= 2 && first >= 0x80) {
    return static_cast<std::uint16_t>(first << 8 | static_cast<unsigned char>(bytes[1]));
  }
  return first;
}

}  // namespace codepage
