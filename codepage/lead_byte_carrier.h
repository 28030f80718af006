#pragma once
// The lead byte of a double-byte character that the end of one chunk of a byte stream cut off,
// carried to the next chunk, for the converters of code page 932 that take streams in chunks.

#include <cstddef>
#include <string_view>

namespace codepage {

class LeadByteCarrier {
 public:
  // Converts one chunk through two callbacks. Held lead byte first: join(pair) converts pair,
  // the lead byte followed by the first byte of chunk (the lead byte alone when chunk is empty),
  // and returns how many of its bytes it used, 2 when the two make one character, else 1 (the
  // lead byte as an invalid byte, the first byte of chunk then converted with the rest). Then
  // run(bytes, hold) converts the rest and returns how many bytes it used: all of them, unless
  // hold is set and the last is a lead byte, which is then held for the next chunk. hold is set
  // unless last is; a held lead byte waits for a chunk that is not empty, or for the last one.
  template <typename Join, typename Run>
  void Feed(std::string_view chunk, bool last, Join&& join, Run&& run) {
    if (held_) {
      if (chunk.empty() && !last) return;
      const char pair[2] = {lead_, chunk.empty() ? '\0' : chunk.front()};
      held_ = false;
      const std::size_t used = join(std::string_view(pair, chunk.empty() ? 1 : 2));
      chunk.remove_prefix(used - 1);
    }
    const std::size_t used = run(chunk, !last);
    if (used != chunk.size()) {
      lead_ = chunk[used];
      held_ = true;
    }
  }

 private:
  char lead_ = 0;
  bool held_ = false;
};

}  // namespace codepage
