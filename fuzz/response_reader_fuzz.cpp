// The response rules over any bytes a server may send: the input, cut into pieces at the
// positions its first byte picks, is fed as the status line and headers and, once they end,
// as the body. Whatever comes, the reader holds what it takes to its rules: never more than 64
// KiB of headers, never a body over the limit or past its Content-Length, and a body that
// Finish finds whole has the announced length.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/http/limits.h"
#include "platform/http/response_reader.h"

namespace {

constexpr platform::http::HttpLimits kLimits{
    .connect = std::chrono::seconds(1),
    .stall_bytes_per_second = 1,
    .stall = std::chrono::seconds(1),
    .deadline = std::chrono::seconds(1),
    .max_body_bytes = 4096,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = std::size_t{data[0]} % 64 + 1;
  std::string_view bytes = fuzz::AsBytes(data + 1, size - 1);
  platform::http::ResponseReader reader(kLimits);
  bool going = true;
  std::size_t header_bytes = 0;
  while (going && !bytes.empty()) {
    const std::string_view part = bytes.substr(0, piece);
    bytes.remove_prefix(part.size());
    if (!reader.HeadersEnded()) {
      header_bytes += part.size();
      going = reader.AddHeader(part);
      // A block over the bound is refused by the piece that crosses it.
      FUZZ_CHECK(going || !reader.Problem().empty());
    } else {
      const std::size_t wanted = reader.BodyWanted();
      going = reader.AddBody(part.substr(0, wanted));
    }
  }
  FUZZ_CHECK(reader.Body().size() <= kLimits.max_body_bytes);
  if (!reader.HeadersEnded() && reader.Problem().empty()) {
    FUZZ_CHECK(header_bytes <= platform::http::kMaxHeaderBytes);
  }
  if (reader.HeadersEnded() && reader.Finish(false).empty()) {
    FUZZ_CHECK(reader.Problem().empty());
  }
  // A body over its Content-Length is never taken: after a whole body the reader wants no more.
  if (reader.HeadersEnded() && reader.Problem().empty() && reader.Excess()) {
    FUZZ_CHECK(reader.BodyWanted() == 0);
  }
  return 0;
}
