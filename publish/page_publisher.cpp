// The page publisher: the page file written from the source file through a file replacement,
// chunk by chunk, so that memory does not grow with the page.

#include "publish/page_publisher.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/eucjp_transcoder.h"
#include "platform/file_replacement.h"
#include "platform/input_file.h"

namespace publish {
namespace {

using codepage::EucJpTranscoder;
using platform::FileReplacement;
using platform::InputFile;

constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// The encoding numbers the publisher knows: the source is always code page 932; the page is
// EUC-JP or code page 932 again.
bool IsKnownEncoding(std::int32_t number) {
  return number == kPublishShiftJis || number == kPublishEucJp;
}

void RequireEncodings(std::int32_t source_encoding, std::int32_t page_encoding) {
  if (!IsKnownEncoding(source_encoding)) {
    throw std::runtime_error("page publisher: unknown source encoding number " +
                             std::to_string(source_encoding));
  }
  if (source_encoding != kPublishShiftJis) {
    throw std::runtime_error("page publisher: source encoding number " +
                             std::to_string(source_encoding) + " is not supported");
  }
  if (!IsKnownEncoding(page_encoding)) {
    throw std::runtime_error("page publisher: unknown page encoding number " +
                             std::to_string(page_encoding));
  }
}

class FilePagePublisher final : public PagePublisher {
 public:
  void Publish(const std::filesystem::path& source, const std::filesystem::path& page_file,
               std::int32_t source_encoding, std::int32_t page_encoding) override {
    RequireEncodings(source_encoding, page_encoding);
    InputFile input(source, "source file");
    FileReplacement output(page_file);

    std::vector<char> chunk(kChunkBytes);
    codepage::EucJpTranscoder transcoder;
    for (;;) {
      const std::size_t n = input.Read(chunk);
      const std::string_view bytes(chunk.data(), n);
      output.Write(page_encoding == kPublishEucJp ? transcoder.Convert(bytes, n == 0) : bytes);
      if (n == 0) break;
    }
    output.Commit();
  }
};

}  // namespace

std::unique_ptr<PagePublisher> CreatePagePublisher() {
  return std::make_unique<FilePagePublisher>();
}

}  // namespace publish
