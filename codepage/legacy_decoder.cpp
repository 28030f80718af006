#include "codepage/legacy_decoder.h"

#include <cstddef>

#include "codepage/cp932.h"

namespace codepage {

void LegacyDecoder::Decode(std::string_view chunk, bool last, std::u16string& out) {
  carrier_.Feed(
      chunk, last,
      [&out](std::string_view pair) -> std::size_t {
        // The two bytes are one character when they give one code unit.
        std::u16string text;
        AppendLegacyText(pair, false, text);
        if (pair.size() == 2 && text.size() == 1) {
          out += text;
          return 2;
        }
        out += text.front();
        return 1;
      },
      [&out](std::string_view bytes, bool hold) { return AppendLegacyText(bytes, hold, out); });
}

}  // namespace codepage
