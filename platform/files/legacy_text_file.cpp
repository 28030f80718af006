#include "platform/files/legacy_text_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/codepage.h"
#include "platform/input_file.h"
#include "platform/text/find.h"
#include "platform/text/legacy_decoder.h"
#include "platform/text/utf16.h"

namespace platform {
namespace {

// Code units of text converted and written at a time: at most 1 MiB of legacy bytes.
constexpr std::size_t kLegacyPieceUnits = std::size_t{1} << 19;

// The first CR in [begin, end), or end.
const char16_t* FindCr(const char16_t* begin, const char16_t* end) {
  const std::size_t at =
      FindUnit(std::u16string_view(begin, static_cast<std::size_t>(end - begin)), u'\r');
  return at == std::u16string_view::npos ? end : begin + at;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// LegacyLineReader

struct LegacyLineReader::State {
  State(const std::filesystem::path& path, std::size_t chunk_bytes)
      : file(std::in_place, path, "template file"), chunk(std::max<std::size_t>(chunk_bytes, 1)) {}

  std::optional<InputFile> file;  // empty once closed
  std::uintmax_t size = 0;
  std::vector<char> chunk;
  LegacyDecoder decoder;
  std::u16string text;  // decoded text of the last chunk; text[pos..] is not yet returned
  std::size_t pos = 0;
  bool drained = false;  // the file is read to its end and the decoder flushed

  // Replaces the consumed text by the text of the next chunk (possibly none, when the chunk
  // ends inside a character).
  void Fill() {
    text.clear();
    pos = 0;
    const std::size_t n = file->Read(chunk);
    decoder.Decode(std::string_view(chunk.data(), n), n == 0, text);
    if (n == 0) drained = true;
  }

  // Whether some text is left, reading on as far as needed to tell.
  bool Available() {
    while (pos == text.size() && !drained) Fill();
    return pos < text.size();
  }
};

LegacyLineReader::LegacyLineReader(const std::filesystem::path& path, std::size_t chunk_bytes)
    : state_(std::make_unique<State>(path, chunk_bytes)) {
  state_->size = state_->file->Size();
}

LegacyLineReader::~LegacyLineReader() = default;

bool LegacyLineReader::AtEnd() { return !state_->file || !state_->Available(); }

std::u16string LegacyLineReader::ReadLine() {
  std::u16string line;
  AppendLine(line);
  return line;
}

bool LegacyLineReader::AppendLine(std::u16string& text) {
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

std::uintmax_t LegacyLineReader::SizeHint() const { return state_->size; }

void LegacyLineReader::Close() {
  State& s = *state_;
  if (!s.file) return;
  s.file.reset();
  s.text = std::u16string();
  s.chunk = std::vector<char>();
}

// ---------------------------------------------------------------------------------------------
// Writing legacy text

void WriteLegacyText(FileReplacement& out, std::u16string_view text) {
  if (text.empty()) {
    out.Write({});  // refused, like any write, once the replacement is committed
    return;
  }
  std::vector<char> bytes(MaxLegacyBytes(std::min(text.size(), kLegacyPieceUnits)));
  while (!text.empty()) {
    const std::size_t units = WholeCharacterPrefix(text, kLegacyPieceUnits);
    const std::size_t length = ToLegacyBytes(text.substr(0, units), bytes);
    out.Write(std::string_view(bytes.data(), length));
    text.remove_prefix(units);
  }
}

}  // namespace platform
