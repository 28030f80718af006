// TemplateReader against a plain splitter of the whole file's text. The first input byte
// chooses the chunk size, the second the pattern of ReadLine and AppendLine calls; the rest is
// the file. The lines read equal those of the text of the whole file (code page 932, invalid
// bytes as surrogate escapes) split at CR LF and at a lone CR, a lone LF being text and no empty
// line following a final line end; the reader is at its end afterwards and gives "" there. A
// file that begins with the UTF-8 byte order mark or a UTF-16 one is refused before any line,
// however it is read.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "codepage/cp932.h"
#include "fuzz/fuzz_check.h"
#include "page_refresh/template_reader.h"

namespace {

std::vector<std::u16string> ReferenceLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  std::u16string line;
  bool open = false;  // characters since the last line end
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      line += text[i];
      open = true;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

// 1 to 128 bytes for most inputs, where every chunk edge meets a line end or a double-byte
// character somewhere; up to 8 KiB for the rest.
std::size_t ChunkBytes(std::uint8_t selector) {
  if (selector < 0x80) return std::size_t{1} + selector;
  return std::size_t{64} * (selector - 0x7F);
}

// One file per process, rewritten for every input.
const std::filesystem::path& TemplatePath() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("refresh-icons-template-fuzz-" + std::to_string(getpid()) + ".txt");
  return path;
}

void RemoveTemplateFile() {
  std::error_code ignored;
  std::filesystem::remove(TemplatePath(), ignored);
}

void WriteFile(std::string_view bytes) {
  std::ofstream out(TemplatePath(), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  FUZZ_CHECK(out.good());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit(RemoveTemplateFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t chunk_bytes = ChunkBytes(data[0]);
  const std::uint8_t appends = data[1];  // bit k % 8: line k through AppendLine
  const std::string_view bytes = fuzz::AsBytes(data + 2, size - 2);
  WriteFile(bytes);

  basPelorin::TemplateReader reader(TemplatePath(), chunk_bytes);
  FUZZ_CHECK(reader.SizeHint() == bytes.size());
  const char* const refused_as = bytes.starts_with("\xEF\xBB\xBF") ? "the file is UTF-8"
                                 : bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")
                                     ? "the file is UTF-16"
                                     : nullptr;
  if (refused_as != nullptr) {
    bool refused = false;
    std::size_t lines_read = 0;
    try {
      while (!reader.AtEnd()) {
        reader.ReadLine();
        ++lines_read;
      }
    } catch (const std::runtime_error& e) {
      refused = std::string_view(e.what()).find(refused_as) != std::string_view::npos;
    }
    FUZZ_CHECK(refused);
    FUZZ_CHECK(lines_read == 0);
    return 0;
  }
  const std::vector<std::u16string> expected = ReferenceLines(codepage::FromLegacyBytes(bytes));
  std::vector<std::u16string> lines;
  // What AppendLine appends to: every line read so far, which it must leave as it is.
  std::u16string text;
  while (!reader.AtEnd()) {
    if ((appends >> (lines.size() % 8) & 1) != 0) {
      const std::size_t start = text.size();
      FUZZ_CHECK(reader.AppendLine(text));
      lines.push_back(text.substr(start));
    } else {
      lines.push_back(reader.ReadLine());
      text += lines.back();
    }
    FUZZ_CHECK(lines.size() <= expected.size());
  }
  FUZZ_CHECK(lines == expected);
  std::u16string joined;
  for (const std::u16string& line : lines) joined += line;
  FUZZ_CHECK(text == joined);
  FUZZ_CHECK(reader.ReadLine().empty());
  FUZZ_CHECK(!reader.AppendLine(text));
  FUZZ_CHECK(text == joined);
  FUZZ_CHECK(reader.AtEnd());
  reader.Close();
  return 0;
}
