// Code page 932 into EUC-JP-MS through the generated table: ASCII runs are copied sixteen bytes
// at a time, every other byte or byte pair is one lookup.

#include "platform/text/eucjp_transcoder.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/text/ascii.h"

namespace platform {
namespace {

#include "platform/text/cp932_eucjp_table.inc"

// The fields of a table entry (see the table's own comment).
constexpr std::uint32_t kInvalidByteBit = std::uint32_t{1} << 28;
constexpr std::uint32_t kLeadByteBit = std::uint32_t{1} << 29;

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

}  // namespace platform
