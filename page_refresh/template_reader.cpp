#include "page_refresh/template_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/legacy_decoder.h"
#include "platform/files/file_errors.h"
#include "platform/input_file.h"
#include "platform/text/find.h"

namespace basPelorin {
namespace {

using codepage::LegacyDecoder;
using platform::InputFile;
using platform::ThrowPath;

// The first CR in [begin, end), or end.
const char16_t* FindCr(const char16_t* begin, const char16_t* end) {
  const std::size_t at =
      platform::FindUnit(std::u16string_view(begin, static_cast<std::size_t>(end - begin)), u'\r');
  return at == std::u16string_view::npos ? end : begin + at;
}

// How messages name the file.
constexpr std::string_view kRole = "template file";

// The beginnings that the reader refuses: the byte order marks that an editor writes into a
// template saved as UTF-8 or UTF-16 by mistake. No text in the legacy code page begins with them
// (code page 932 uses neither 0xFE nor 0xFF).
struct ForeignMark {
  std::string_view bytes;
  std::string_view reason;
};
constexpr ForeignMark kForeignMarks[] = {
    {"\xEF\xBB\xBF",
     "the file is UTF-8 (it begins with a UTF-8 byte order mark); save it as Shift_JIS (ANSI)"},
    {"\xFF\xFE",
     "the file is UTF-16 (it begins with a UTF-16 byte order mark); save it as Shift_JIS (ANSI)"},
    {"\xFE\xFF",
     "the file is UTF-16 (it begins with a UTF-16 byte order mark); save it as Shift_JIS (ANSI)"},
};
constexpr std::size_t kLongestMark = [] {
  std::size_t longest = 0;
  for (const ForeignMark& mark : kForeignMarks) longest = std::max(longest, mark.bytes.size());
  return longest;
}();

}  // namespace

// ---------------------------------------------------------------------------------------------
// TemplateReader

struct TemplateReader::State {
  State(const std::filesystem::path& file_path, std::size_t chunk_bytes)
      : path(file_path),
        file(std::in_place, file_path, kRole),
        chunk(std::max<std::size_t>(chunk_bytes, 1)) {}

  std::filesystem::path path;
  std::optional<InputFile> file;  // empty once closed
  std::uintmax_t size = 0;        // at the open
  std::uintmax_t consumed = 0;    // bytes read
  std::string head;               // the file's first bytes, as many as the longest mark, once read
  std::vector<char> chunk;
  codepage::LegacyDecoder decoder;
  std::u16string text;  // decoded text of the last chunk; text[pos..] is not yet returned
  std::size_t pos = 0;
  bool drained = false;  // the file is read to its end and the decoder flushed

  // Replaces the consumed text by the text of the next chunk (possibly none, when the chunk
  // ends inside a character).
  void Fill() {
    text.clear();
    pos = 0;
    const std::size_t n = ReadAsOpened();
    decoder.Decode(std::string_view(chunk.data(), n), n == 0, text);
    if (n == 0) drained = true;
  }

  // The next bytes of the file as it was opened, into chunk; 0 once its size at the open is
  // read and the file still has that size.
  std::size_t ReadAsOpened() {
    const std::uintmax_t left = size - consumed;
    if (left == 0) {
      if (file->CurrentSize() != size) ThrowChanged();
      return 0;
    }
    const std::size_t n =
        file->Read(std::span<char>(chunk.data(), std::min<std::uintmax_t>(chunk.size(), left)));
    if (n == 0) ThrowChanged();
    RefuseForeignMark(std::string_view(chunk.data(), n));
    consumed += n;
    return n;
  }

  [[noreturn]] void ThrowChanged() const {
    ThrowPath("cannot read " + std::string(kRole), path,
              "the file changed while it was read (it had " + std::to_string(size) +
                  " bytes when it was opened)");
  }

  // Throws when the bytes read so far, `bytes` the last of them, begin with a foreign mark.
  void RefuseForeignMark(std::string_view bytes) {
    if (head.size() == kLongestMark) return;
    head += bytes.substr(0, kLongestMark - head.size());
    for (const ForeignMark& mark : kForeignMarks) {
      if (head.starts_with(mark.bytes)) {
        ThrowPath("cannot read " + std::string(kRole), path, std::string(mark.reason));
      }
    }
  }

  // Whether some text is left, reading on as far as needed to tell.
  bool Available() {
    while (pos == text.size() && !drained) Fill();
    return pos < text.size();
  }
};

TemplateReader::TemplateReader(const std::filesystem::path& path, std::size_t chunk_bytes)
    : state_(std::make_unique<State>(path, chunk_bytes)) {
  state_->size = state_->file->Size();
}

TemplateReader::~TemplateReader() = default;

bool TemplateReader::AtEnd() { return !state_->file || !state_->Available(); }

std::u16string TemplateReader::ReadLine() {
  std::u16string line;
  AppendLine(line);
  return line;
}

bool TemplateReader::AppendLine(std::u16string& text) {
  State& s = *state_;
  if (!s.file || !s.Available()) return false;
  do {
    const char16_t* const begin = s.text.data() + s.pos;
    const char16_t* const end = s.text.data() + s.text.size();
    const char16_t* const cr = FindCr(begin, end);
    text.append(begin, cr);
    s.pos = static_cast<std::size_t>(cr - s.text.data());
    if (cr != end) {
      ++s.pos;  // the CR, and the LF after it, possibly at the start of the next chunk
      if (s.Available() && s.text[s.pos] == u'\n') ++s.pos;
      return true;
    }
  } while (s.Available());  // the line goes on in the next chunk
  return true;              // the last line, without a line end
}

std::uintmax_t TemplateReader::SizeHint() const { return state_->size; }

void TemplateReader::Close() {
  State& s = *state_;
  if (!s.file) return;
  s.file.reset();
  s.text = std::u16string();
  s.chunk = std::vector<char>();
}

}  // namespace basPelorin
