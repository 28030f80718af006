// EucJpTranscoder over chunks cut at places that follow from the first input byte: the bytes of
// all chunks equal those of converting the stream in one call, and a transcoder that finished
// a stream starts the next one afresh. On glibc, the result equals the text of the stream
// decoded as "CP932" with invalid bytes as surrogate escapes and encoded as "EUC-JP-MS": the
// escapes give back their bytes there, and a character that EUC-JP-MS cannot hold gives "?" in
// both, so this holds for every stream, not only for those of characters that EUC-JP-MS holds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codepage/eucjp_transcoder.h"
#include "fuzz/fuzz_check.h"
#include "platform/charset.h"

namespace {

// The stream in chunks of 0 to 8 bytes, the last call with `last` set.
std::string ConvertInChunks(codepage::EucJpTranscoder& transcoder, std::string_view bytes,
                            std::uint64_t seed) {
  fuzz::CutSequence cuts(seed);
  std::string out;
  while (!bytes.empty()) {
    const std::size_t length = std::min(cuts.Below(9), bytes.size());
    const bool last = length == bytes.size() && cuts.Below(2) == 0;
    out.append(transcoder.Convert(bytes.substr(0, length), last));
    bytes.remove_prefix(length);
    if (last) return out;
  }
  out.append(transcoder.Convert({}, true));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes = fuzz::AsBytes(data + 1, size - 1);

  codepage::EucJpTranscoder one_shot;
  const std::string whole(one_shot.Convert(bytes, true));
  codepage::EucJpTranscoder chunked;
  FUZZ_CHECK(ConvertInChunks(chunked, bytes, data[0]) == whole);
  // The same transcoder again: nothing of the last stream is left in it.
  FUZZ_CHECK(ConvertInChunks(chunked, bytes, data[0] + std::uint64_t{1}) == whole);
  FUZZ_CHECK(std::string_view(one_shot.Convert(bytes, true)) == whole);

#if defined(__GLIBC__)
  const std::u16string text = platform::DecodeText(bytes, "CP932", platform::InvalidBytes::kEscape);
  FUZZ_CHECK(whole == platform::EncodeText(text, "EUC-JP-MS"));
#endif
  return 0;
}
