#pragma once
// The smallest executables that set-page-file takes for ours: a PE32+ or an ELF64 file whose
// one section holds the given content and whose headers describe exactly its bytes, and the
// bytes of a page file field (page_refresh/page_file_field.h) to put into that content.
//
//   const std::string exe = test_support::PeImage("x" + test_support::PageFileField("C:\\a"));

#include <cstddef>
#include <cstdint>
#include <string>

#include "page_refresh/page_file_field.h"

namespace test_support {

// The program's mark and a page file field holding path (at most kMaxPageFilePathBytes).
inline std::string PageFileField(const std::string& path) {
  std::string field(basPelorin::kProgramMark);
  field += basPelorin::kPageFileFieldStart;
  field += path;
  field.append(basPelorin::kPageFilePathCapacity - path.size(), '\0');
  field += basPelorin::kPageFileFieldEnd;
  return field;
}

// Writes value into bytes at `at` as `size` little-endian bytes.
inline void PutLittleEndian(std::string& bytes, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// Where the content begins in PeImage and ElfImage.
inline constexpr std::size_t kPeContentAt = 0x200;
inline constexpr std::size_t kElfContentAt = 64;

// The DOS header, "PE\0\0", the COFF header, a PE32+ optional header and one section header,
// filling kPeContentAt bytes; then content, the section's raw data.
inline std::string PeImage(const std::string& content) {
  std::string file(kPeContentAt, '\0');
  file[0] = 'M';
  file[1] = 'Z';
  PutLittleEndian(file, 0x3C, 0x40, 4);  // e_lfanew
  file.replace(0x40, 4, std::string("PE\0\0", 4));
  constexpr std::size_t kCoff = 0x44;
  PutLittleEndian(file, kCoff, 0x8664, 2);     // x86-64
  PutLittleEndian(file, kCoff + 2, 1, 2);      // one section
  PutLittleEndian(file, kCoff + 16, 240, 2);   // the optional header's size
  PutLittleEndian(file, kCoff + 18, 0x22, 2);  // an executable image
  constexpr std::size_t kOptional = kCoff + 20;
  PutLittleEndian(file, kOptional, 0x20B, 2);              // PE32+
  PutLittleEndian(file, kOptional + 60, kPeContentAt, 4);  // SizeOfHeaders
  PutLittleEndian(file, kOptional + 108, 16, 4);           // data directories
  constexpr std::size_t kSection = kOptional + 240;
  file.replace(kSection, 5, ".data");
  PutLittleEndian(file, kSection + 16, content.size(), 4);  // SizeOfRawData
  PutLittleEndian(file, kSection + 20, kPeContentAt, 4);    // PointerToRawData
  return file + content;
}

// The ELF header, content, then a section header table of the null section and the content's.
inline std::string ElfImage(const std::string& content) {
  std::string file(kElfContentAt, '\0');
  file.replace(0, 7,
               std::string("\x7F"
                           "ELF\x02\x01\x01",
                           7));        // ELF64, little-endian
  PutLittleEndian(file, 0x10, 2, 2);   // an executable
  PutLittleEndian(file, 0x12, 62, 2);  // x86-64
  PutLittleEndian(file, 0x14, 1, 4);
  PutLittleEndian(file, 0x28, kElfContentAt + content.size(), 8);  // e_shoff
  PutLittleEndian(file, 0x34, 64, 2);                              // e_ehsize
  PutLittleEndian(file, 0x3A, 64, 2);                              // e_shentsize
  PutLittleEndian(file, 0x3C, 2, 2);                               // e_shnum
  std::string sections(128, '\0');
  PutLittleEndian(sections, 64 + 4, 1, 4);  // SHT_PROGBITS
  PutLittleEndian(sections, 64 + 0x18, kElfContentAt, 8);
  PutLittleEndian(sections, 64 + 0x20, content.size(), 8);
  return file + content + sections;
}

}  // namespace test_support
