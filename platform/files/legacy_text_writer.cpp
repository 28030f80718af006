#include "platform/files/legacy_text_writer.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "codepage/cp932.h"
#include "codepage/utf16.h"

namespace platform {
namespace {

// Code units of text converted and written at a time: at most 1 MiB of legacy bytes.
constexpr std::size_t kLegacyPieceUnits = std::size_t{1} << 19;

}  // namespace

void WriteLegacyText(FileReplacement& out, std::u16string_view text) {
  if (text.empty()) {
    out.Write({});  // refused, like any write, once the replacement is committed
    return;
  }
  std::vector<char> bytes(codepage::MaxLegacyBytes(std::min(text.size(), kLegacyPieceUnits)));
  while (!text.empty()) {
    const std::size_t units = codepage::WholeCharacterPrefix(text, kLegacyPieceUnits);
    const std::size_t length = codepage::ToLegacyBytes(text.substr(0, units), bytes);
    out.Write(std::string_view(bytes.data(), length));
    text.remove_prefix(units);
  }
}

}  // namespace platform
