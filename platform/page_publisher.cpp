#include "platform/page_publisher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/file.h"

namespace platform {
namespace {

struct PublishEncoding {
  std::int32_t number;
  std::string_view charset;  // as iconv knows it
};

constexpr std::array<PublishEncoding, 2> kPublishEncodings{{
    {kPublishShiftJis, "CP932"},
    // EUC-JP with the Windows vendor rows: every character of code page 932 has a code there.
    {kPublishEucJp, "EUC-JP-MS"},
}};

constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

std::string_view CharsetOf(std::int32_t number, std::string_view role) {
  for (const PublishEncoding& encoding : kPublishEncodings) {
    if (encoding.number == number) return encoding.charset;
  }
  throw std::runtime_error("page publisher: unknown " + std::string(role) + " encoding number " +
                           std::to_string(number));
}

[[noreturn]] void ThrowErrno(std::string_view what, const std::filesystem::path& path, int error) {
  throw std::runtime_error(std::string(what) + ' ' + path.string() + ": " + std::strerror(error));
}

void RequireDirectory(const std::filesystem::path& page_file) {
  const std::filesystem::path directory =
      page_file.has_parent_path() ? page_file.parent_path() : std::filesystem::path(".");
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      throw std::runtime_error("page directory " + directory.string() + " does not exist");
    }
    ThrowErrno("cannot use page directory", directory, errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    throw std::runtime_error("page directory " + directory.string() + " is not a directory");
  }
}

// The source file, opened for reading; closed when it goes.
class SourceFile {
 public:
  explicit SourceFile(const std::filesystem::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) ThrowErrno("cannot read source file", path, errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) ThrowErrno("cannot read source file", path, errno);
    if (S_ISDIR(st.st_mode)) ThrowErrno("cannot read source file", path, EISDIR);
  }
  ~SourceFile() { ::close(fd_); }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // The next bytes into buffer; 0 at the end.
  std::size_t Read(std::vector<char>& buffer) {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) ThrowErrno("cannot read source file", path_, errno);
    }
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The source in the legacy code page, converted byte to byte without text in between.
void ConvertLegacy(SourceFile& input, std::vector<char>& chunk, std::string_view to,
                   FileReplacement& output) {
  LegacyTranscoder transcoder(to);
  for (;;) {
    const std::size_t n = input.Read(chunk);
    output.Write(transcoder.Convert(std::string_view(chunk.data(), n), n == 0));
    if (n == 0) break;
  }
}

// Any source charset: decoded into text and encoded again.
void ConvertThroughText(SourceFile& input, std::vector<char>& chunk, std::string_view from,
                        std::string_view to, FileReplacement& output) {
  TextDecoder decoder(from, InvalidBytes::kEscape);
  std::u16string text;
  std::u16string carry;  // a high surrogate whose partner is still to come
  for (;;) {
    const std::size_t n = input.Read(chunk);
    text.swap(carry);
    carry.clear();
    decoder.Decode(std::string_view(chunk.data(), n), n == 0, text);
    if (n != 0 && !text.empty() && IsHighSurrogate(text.back())) {
      carry.push_back(text.back());
      text.pop_back();
    }
    output.Write(EncodeText(text, to));
    text.clear();
    if (n == 0) break;
  }
}

// Converts the source chunk by chunk, so that memory does not grow with the page. Bytes that
// are not valid in the source encoding pass through unchanged (surrogate escapes).
class FilePagePublisher final : public PagePublisher {
 public:
  void Publish(const std::filesystem::path& source, const std::filesystem::path& page_file,
               std::int32_t source_encoding, std::int32_t page_encoding) override {
    const std::string_view from = CharsetOf(source_encoding, "source");
    const std::string_view to = CharsetOf(page_encoding, "page");
    SourceFile input(source);
    RequireDirectory(page_file);
    FileReplacement output(page_file);

    std::vector<char> chunk(kChunkBytes);
    if (from == kLegacyCharset) {
      ConvertLegacy(input, chunk, to, output);
    } else {
      ConvertThroughText(input, chunk, from, to, output);
    }
    output.Commit();
  }
};

}  // namespace

std::unique_ptr<PagePublisher> CreatePagePublisher() {
  return std::make_unique<FilePagePublisher>();
}

}  // namespace platform
