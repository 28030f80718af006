#pragma once
// The template reader: "template.txt", in the legacy code page (code page 932), read line by
// line.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace basPelorin {

// Reads the template, a text file in the legacy code page (surrogate escapes for invalid bytes)
// line by line. A line ends at CR LF or at a lone CR, and the line end is not part of it; a lone LF
// is text. A file that ends with a line end has no empty line after it. Reads in chunks, so memory
// does not grow with the file.
//
// The file is read as it was opened: never beyond its size then. A read throws
// std::runtime_error "cannot read template file PATH: the file changed while it was read ..."
// when the file ends before that size or has another size once it is read, and
// "cannot read template file PATH: the file is UTF-8 ..." (or "... UTF-16 ...") when it begins
// with the UTF-8 byte order mark (EF BB BF) or a UTF-16 one (FF FE, FE FF), which no text in the
// legacy code page begins with.
class TemplateReader {
 public:
  // Bytes read from the file at a time.
  static constexpr std::size_t kDefaultChunkBytes = std::size_t{1} << 20;

  // Throws std::runtime_error "cannot open template file PATH: REASON" when it cannot be opened.
  explicit TemplateReader(const std::filesystem::path& path,
                          std::size_t chunk_bytes = kDefaultChunkBytes);
  ~TemplateReader();
  TemplateReader(const TemplateReader&) = delete;
  TemplateReader& operator=(const TemplateReader&) = delete;

  bool AtEnd();
  // The next line; "" at the end. Throws std::runtime_error naming the path on a read error.
  std::u16string ReadLine();
  // Appends the next line, as ReadLine gives it, to text, straight from the decoded chunks, so
  // that even a line longer than a chunk is never held a second time. False at the end, with
  // nothing appended. Throws std::runtime_error naming the path on a read error.
  bool AppendLine(std::u16string& text);
  // The file's size in bytes when it was opened: a hint for the caller's buffers.
  std::uintmax_t SizeHint() const;
  void Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace basPelorin
