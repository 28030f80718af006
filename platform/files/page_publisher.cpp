// The page publisher: the page file written from the source file through a file replacement,
// chunk by chunk, so that memory does not grow with the page.

#include "platform/page_publisher.h"

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "codepage/eucjp_transcoder.h"
#include "platform/file_replacement.h"
#include "platform/input_file.h"
#include "platform/messages.h"

namespace platform {
namespace {

// Turns a source file into a page in one pass, with the cheap refusals first: encoding numbers,
// then the source, then the page directory, and only then the replacement with its temporary file.
// Until Commit renames that file over the page, a failure leaves the old page as it was.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// The encoding numbers the publisher knows: the source is always code page 932; the page is
// EUC-JP or code page 932 again.
bool IsKnownEncoding(std::int32_t number) {
  return number == kPublishShiftJis || number == kPublishEucJp;
}

// A known number may still be refused: kPublishEucJp passes the first test as a source but fails
// the second, so its message differs from that for an unknown number.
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
    RequirePageDirectory(page_file);
    FileReplacement output(page_file);

    std::vector<char> chunk(kChunkBytes);
    codepage::EucJpTranscoder transcoder;
    // The empty read at the end also goes through the loop body, since n == 0 tells the transcoder
    // that no more input follows and what it returns then must still be written.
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

void RequirePageDirectory(const std::filesystem::path& page_file) {
  // A bare name such as "page.html" has no parent path, so the current directory is checked
  // instead.
  const std::filesystem::path directory =
      page_file.has_parent_path() ? page_file.parent_path() : std::filesystem::path(".");
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(directory, error);
  // Tested before error, because a missing directory can set error too and would then get the
  // general message.
  if (status.type() == std::filesystem::file_type::not_found) {
    throw std::runtime_error("page directory " + PathText(directory) + " does not exist");
  }
  if (error)
    throw std::runtime_error(PathMessage("cannot use page directory", directory, error.message()));
  if (status.type() != std::filesystem::file_type::directory) {
    throw std::runtime_error("page directory " + PathText(directory) + " is not a directory");
  }
}

std::unique_ptr<PagePublisher> CreatePagePublisher() {
  return std::make_unique<FilePagePublisher>();
}

}  // namespace platform
