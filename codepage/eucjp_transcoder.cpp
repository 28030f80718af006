// Code page 932 into EUC-JP-MS through tables made at compile time from the project's data
// (codepage/eucjp_ms_data.h): ASCII runs are copied sixteen bytes
// at a time, every other byte or byte pair is one lookup.

#include "codepage/eucjp_transcoder.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "codepage/ascii.h"
#include "codepage/euc_pair.h"
#include "codepage/eucjp_ms_data.h"

namespace codepage {
namespace {

// The tables' entries pack the EUC-JP-MS bytes of one code: byte k in bits 8k to 8k+7, their
// number (1 to 3) in bits 24 and 25. A character that EUC-JP-MS cannot hold is "?". The single
// table has an entry for every byte; a byte that is no character stands for itself, with bit 28
// set when it is invalid and bit 29 when it is a lead byte, and a lead byte has its row of the
// pair table in bits 8 to 15. The pair table has a row of 256 entries, one per trail byte, for
// every lead byte in ascending order; a lead and trail byte that are no character have entry 0.
constexpr std::uint32_t kInvalidByteBit = std::uint32_t{1} << 28;
constexpr std::uint32_t kLeadByteBit = std::uint32_t{1} << 29;

constexpr std::size_t kCp932LeadBytes = std::size(eucjp_ms_data::kCp932LeadBytes);

// The entry of the bytes of a character, first byte highest (0 for U+0000).
constexpr std::uint32_t EntryOf(std::uint32_t bytes) {
  const std::uint32_t length = bytes > 0xFFFF ? 3 : bytes > 0xFF ? 2 : 1;
  std::uint32_t entry = length << 24;
  for (std::uint32_t k = 0; k < length; ++k) {
    entry |= (bytes >> 8 * (length - 1 - k) & 0xFF) << 8 * k;
  }
  return entry;
}

// The entry of the character code: its EUC-JP-MS bytes, or "?".
constexpr std::uint32_t CharacterEntry(std::uint32_t code) {
  if (code == 0) return EntryOf(0);
  const std::uint32_t bytes = eucjp_ms_data::EucJpMsOf(code);
  return EntryOf(bytes != 0 ? bytes : '?');
}

struct Tables {
  std::array<std::uint32_t, 0x100> single{};
  std::array<std::uint32_t, kCp932LeadBytes * 0x100> pairs{};
};

constexpr Tables MakeTables() {
  Tables tables;
  for (std::uint32_t b = 0; b < 0x100; ++b) tables.single[b] = EntryOf(b) | kInvalidByteBit;
  for (std::size_t row = 0; row < kCp932LeadBytes; ++row) {
    const std::uint8_t lead = eucjp_ms_data::kCp932LeadBytes[row];
    tables.single[lead] = EntryOf(lead) | kLeadByteBit | static_cast<std::uint32_t>(row) << 8;
  }
  std::size_t row = 0;
  for (const eucjp_ms_data::Cp932Code& code : eucjp_ms_data::kCp932Codes) {
    if (code.bytes < 0x100) {
      tables.single[code.bytes] = CharacterEntry(code.code);
      continue;
    }
    while (eucjp_ms_data::kCp932LeadBytes[row] != code.bytes >> 8) ++row;
    tables.pairs[row << 8 | (code.bytes & 0xFF)] = CharacterEntry(code.code);
  }
  return tables;
}

constexpr Tables kTables = MakeTables();
constexpr const std::array<std::uint32_t, 0x100>& kCp932EucJpSingle = kTables.single;
constexpr const std::array<std::uint32_t, kCp932LeadBytes* 0x100>& kCp932EucJpPairs = kTables.pairs;

constexpr std::size_t LengthOf(std::uint32_t entry) { return entry >> 24 & 3; }
constexpr bool IsLeadByte(std::uint32_t entry) { return (entry & kLeadByteBit) != 0; }
// The row of a lead byte's entry in kCp932EucJpPairs.
constexpr std::size_t RowOf(std::uint32_t entry) { return entry >> 8 & 0xFF; }

// Every byte has 1 to 3 bytes, ASCII itself; a lead or invalid byte is itself, and a lead byte
// has a row of the pair table.
constexpr bool SingleTableIsSound() {
  std::size_t rows = 0;
  for (std::size_t b = 0; b < kCp932EucJpSingle.size(); ++b) {
    const std::uint32_t entry = kCp932EucJpSingle[b];
    const std::size_t length = LengthOf(entry);
    if (length == 0) return false;
    if (b < 0x80 && entry != (std::uint32_t{1} << 24 | static_cast<std::uint32_t>(b))) return false;
    if ((entry & (kInvalidByteBit | kLeadByteBit)) != 0 && (length != 1 || (entry & 0xFF) != b)) {
      return false;
    }
    if (IsLeadByte(entry) && RowOf(entry) != rows++) return false;
  }
  return rows == kCp932LeadBytes;
}
static_assert(SingleTableIsSound());

// The row and cell arithmetic of codepage/euc_pair.h gives every two-byte code of the data but
// those of the vendor rows: NEC's row 13 (lead byte 0x87) and the IBM extensions (0xED, 0xEE,
// 0xFA to 0xFC), whose characters EUC-JP-MS writes at their JIS X 0208 or JIS X 0212 codes.
constexpr bool ArithmeticAgreesOutsideTheVendorRows() {
  for (std::size_t row = 0; row < kCp932LeadBytes; ++row) {
    const std::uint8_t lead = eucjp_ms_data::kCp932LeadBytes[row];
    if (lead == 0x87 || lead == 0xED || lead == 0xEE || lead >= 0xFA) continue;
    for (std::size_t trail = 0; trail < 0x100; ++trail) {
      const std::uint32_t entry = kCp932EucJpPairs[row << 8 | trail];
      if (LengthOf(entry) != 2) continue;
      const EucPair pair = EucPairFromSjis(lead, static_cast<std::uint8_t>(trail));
      if ((entry & 0xFF) != pair.first || (entry >> 8 & 0xFF) != pair.second) return false;
    }
  }
  return true;
}
static_assert(ArithmeticAgreesOutsideTheVendorRows());

// The most EUC-JP-MS bytes for one byte of code page 932, also when it completes a pair.
constexpr std::size_t kMaxBytesPerByte = 3;

// Writes the bytes of entry at o, and as many after them as make three, which the next bytes
// overwrite; returns the end of the entry's bytes.
char* Put(std::uint32_t entry, char* o) {
  o[0] = static_cast<char>(entry);
  o[1] = static_cast<char>(entry >> 8);
  o[2] = static_cast<char>(entry >> 16);
  return o + LengthOf(entry);
}

// The entry of the pair of a lead byte's entry and a trail byte; 0 when they are no character.
std::uint32_t PairOf(std::uint32_t lead, unsigned char trail) {
  return kCp932EucJpPairs[RowOf(lead) << 8 | trail];
}

// Writes the EUC-JP-MS bytes of bytes at o, which has room for kMaxBytesPerByte per byte, and
// returns the end of what it wrote; sets used to the number of bytes used: all, unless hold is
// set and the last is a lead byte.
char* Transcode(std::string_view bytes, bool hold, char* o, std::size_t& used) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  // Every byte but the last has a byte after it.
  while (i + 1 < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      // ASCII runs as they are (o has room for the rest of bytes, at least one byte each).
      const std::size_t ascii = CopyAsciiPrefix(bytes.substr(i), o);
      i += ascii;
      o += ascii;
      continue;
    }
    const std::uint32_t entry = kCp932EucJpSingle[b];
    if (IsLeadByte(entry)) {
      if (const std::uint32_t paired = PairOf(entry, p[i + 1]); paired != 0) {
        o = Put(paired, o);
        i += 2;
        continue;
      }
    }
    o = Put(entry, o);
    ++i;
  }
  if (i < n) {
    const std::uint32_t entry = kCp932EucJpSingle[p[i]];
    if (!(hold && IsLeadByte(entry))) {
      o = Put(entry, o);
      ++i;
    }
  }
  used = i;
  return o;
}

}  // namespace

std::string_view EucJpTranscoder::Convert(std::string_view chunk, bool last) {
  const std::size_t room = (chunk.size() + 1) * kMaxBytesPerByte;
  if (out_.size() < room) out_.resize(room);
  char* o = out_.data();
  carrier_.Feed(
      chunk, last,
      [&o](std::string_view pair) -> std::size_t {
        const std::uint32_t lead = kCp932EucJpSingle[static_cast<unsigned char>(pair[0])];
        if (pair.size() == 2) {
          if (const std::uint32_t paired = PairOf(lead, static_cast<unsigned char>(pair[1]));
              paired != 0) {
            o = Put(paired, o);
            return 2;
          }
        }
        o = Put(lead, o);
        return 1;
      },
      [&o](std::string_view bytes, bool hold) {
        std::size_t used = 0;
        o = Transcode(bytes, hold, o, used);
        return used;
      });
  return std::string_view(out_.data(), static_cast<std::size_t>(o - out_.data()));
}

}  // namespace codepage
