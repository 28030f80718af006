#include "platform/legacy_decoder.h"

#include <cstddef>

#include "platform/codepage.h"

namespace platform {

void LegacyDecoder::Decode(std::string_view chunk, bool last, std::u16string& out) {
  if (has_pending_) {
    if (chunk.empty() && !last) return;
    // The cut character: the held lead byte with the first byte of this chunk when the two
    // make one character (one code unit from two bytes), else the lead byte alone as an invalid
    // byte, and the first byte of the chunk starts afresh.
    const char joined[2] = {pending_, chunk.empty() ? '\0' : chunk.front()};
    std::u16string text;
    AppendLegacyText(std::string_view(joined, chunk.empty() ? 1 : 2), false, text);
    has_pending_ = false;
    if (!chunk.empty() && text.size() == 1) {
      out += text;
      chunk.remove_prefix(1);
    } else {
      out += text.front();
    }
  }
  const std::size_t used = AppendLegacyText(chunk, !last, out);
  if (used != chunk.size()) {
    pending_ = chunk[used];
    has_pending_ = true;
  }
}

}  // namespace platform
