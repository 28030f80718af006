#include "set_page_file/executable_format.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace setPageFile {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// a + b, or kMax when it would not fit: a size beyond any file.
constexpr std::uint64_t Plus(std::uint64_t a, std::uint64_t b) {
  return a > kMax - b ? kMax : a + b;
}

// Unsigned fields of a file's bytes, little- or big-endian, checked against the file's end.
class Fields {
 public:
  Fields(std::string_view bytes, bool big_endian, std::string_view format)
      : bytes_(bytes), big_endian_(big_endian), format_(format) {}

  // The field of `size` bytes (1 to 8) at offset. Throws when the file ends before it.
  std::uint64_t At(std::uint64_t offset, unsigned size) const {
    if (offset > bytes_.size() || bytes_.size() - offset < size) Fail("are cut short");
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) {
      const auto byte =
          static_cast<unsigned char>(bytes_[offset + (big_endian_ ? i : size - 1 - i)]);
      value = value << 8 | byte;
    }
    return value;
  }

  [[noreturn]] void Fail(std::string_view what) const {
    throw std::invalid_argument("its " + std::string(format_) + " headers " + std::string(what));
  }

 private:
  std::string_view bytes_;
  bool big_endian_;
  std::string_view format_;
};

// ELF (the System V gABI): the header, the program and section header tables, and what each
// segment and each section (but those that take no bytes of the file) holds.
std::uint64_t ElfSize(std::string_view bytes) {
  if (bytes.size() < 6) Fields(bytes, false, "ELF").Fail("are cut short");
  const char klass = bytes[4];
  const char data = bytes[5];
  if ((klass != 1 && klass != 2) || (data != 1 && data != 2)) {
    Fields(bytes, false, "ELF").Fail("are not well formed");
  }
  const bool wide = klass == 2;  // ELF64: eight-byte offsets and sizes
  const Fields f(bytes, data == 2, "ELF");
  const unsigned word = wide ? 8 : 4;
  const std::uint64_t phoff = f.At(wide ? 0x20 : 0x1C, word);
  const std::uint64_t shoff = f.At(wide ? 0x28 : 0x20, word);
  const std::uint64_t ehsize = f.At(wide ? 0x34 : 0x28, 2);
  const std::uint64_t phentsize = f.At(wide ? 0x36 : 0x2A, 2);
  const std::uint64_t phnum = f.At(wide ? 0x38 : 0x2C, 2);
  const std::uint64_t shentsize = f.At(wide ? 0x3A : 0x2E, 2);
  std::uint64_t shnum = f.At(wide ? 0x3C : 0x30, 2);
  // More sections than the field holds: the count is the first section header's size.
  if (shnum == 0 && shoff != 0) shnum = f.At(Plus(shoff, wide ? 0x20 : 0x14), word);

  std::uint64_t end = std::max<std::uint64_t>(ehsize, wide ? 64 : 52);
  end = std::max(end, Plus(phoff, phnum * phentsize));
  end = std::max(end, Plus(shoff, shnum * shentsize));
  if (end > bytes.size()) return end;  // the tables themselves lie beyond the file's end
  for (std::uint64_t i = 0; i < phnum; ++i) {
    const std::uint64_t entry = phoff + i * phentsize;
    const std::uint64_t offset = f.At(entry + (wide ? 0x08 : 0x04), word);
    const std::uint64_t file_size = f.At(entry + (wide ? 0x20 : 0x10), word);
    end = std::max(end, Plus(offset, file_size));
  }
  constexpr std::uint64_t kNoBits = 8;  // SHT_NOBITS: .bss and its like
  for (std::uint64_t i = 0; i < shnum; ++i) {
    const std::uint64_t entry = shoff + i * shentsize;
    const std::uint64_t type = f.At(entry + 4, 4);
    if (type == 0 || type == kNoBits) continue;
    const std::uint64_t offset = f.At(entry + (wide ? 0x18 : 0x10), word);
    const std::uint64_t size = f.At(entry + (wide ? 0x20 : 0x14), word);
    end = std::max(end, Plus(offset, size));
  }
  return end;
}

// PE (the PE/COFF image format): the headers, each section's raw data, the COFF symbol
// table with the string table after it, and the certificate table, which a signature appends.
std::uint64_t PeSize(std::string_view bytes) {
  const Fields f(bytes, false, "PE");
  const std::uint64_t pe = f.At(0x3C, 4);                        // e_lfanew
  if (f.At(pe, 4) != 0x00004550) f.Fail("are not well formed");  // "PE\0\0"
  const std::uint64_t coff = pe + 4;
  const std::uint64_t sections = f.At(coff + 2, 2);
  const std::uint64_t symbols_at = f.At(coff + 8, 4);
  const std::uint64_t symbols = f.At(coff + 12, 4);
  const std::uint64_t optional_size = f.At(coff + 16, 2);
  const std::uint64_t optional = coff + 20;
  const std::uint64_t magic = f.At(optional, 2);
  if (magic != 0x10B && magic != 0x20B) f.Fail("are not well formed");
  const bool plus = magic == 0x20B;  // PE32+
  const std::uint64_t size_of_headers = f.At(optional + 60, 4);
  const std::uint64_t directories = f.At(optional + (plus ? 108 : 92), 4);

  std::uint64_t end = std::max(size_of_headers, optional + optional_size + sections * 40);
  for (std::uint64_t i = 0; i < sections; ++i) {
    const std::uint64_t header = optional + optional_size + i * 40;
    const std::uint64_t raw_size = f.At(header + 16, 4);
    const std::uint64_t raw_at = f.At(header + 20, 4);
    if (raw_size != 0) end = std::max(end, Plus(raw_at, raw_size));
  }
  if (symbols_at != 0) {
    const std::uint64_t strings_at = Plus(symbols_at, symbols * 18);
    end = std::max(end, Plus(strings_at, strings_at < bytes.size() ? f.At(strings_at, 4) : 4));
  }
  constexpr std::uint64_t kCertificateTable = 4;  // its entry gives a file offset, no address
  if (directories > kCertificateTable) {
    const std::uint64_t entry = optional + (plus ? 112 : 96) + kCertificateTable * 8;
    const std::uint64_t size = f.At(entry + 4, 4);
    if (size != 0) end = std::max(end, Plus(f.At(entry, 4), size));
  }
  return end;
}

}  // namespace

std::optional<TargetSystem> SystemOf(std::string_view executable) {
  if (executable.starts_with("MZ")) return TargetSystem::kWindows;
  if (executable.starts_with("\x7F"
                             "ELF"))
    return TargetSystem::kPosix;
  return std::nullopt;
}

std::uint64_t DescribedSize(std::string_view executable, TargetSystem system) {
  return system == TargetSystem::kWindows ? PeSize(executable) : ElfSize(executable);
}

}  // namespace setPageFile
