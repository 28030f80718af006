#pragma once
// The page publisher: writes the wiki's page file from a text file. Its implementation is
// platform/files/page_publisher.cpp.

#include <cstdint>
#include <filesystem>
#include <memory>

namespace platform {

// The encoding numbers that Publish takes.
inline constexpr std::int32_t kPublishShiftJis = 2;  // Windows code page 932
inline constexpr std::int32_t kPublishEucJp = 1;     // EUC-JP with the Windows vendor rows

class PagePublisher {
 public:
  virtual ~PagePublisher() = default;
  // Writes page_file from the content of source, converted from source_encoding to
  // page_encoding, line ends as they are, replacing page_file as one unit. A source is always in
  // code page 932; a page is in EUC-JP or code page 932. Throws std::runtime_error naming what
  // failed: an unknown encoding number, an unreadable source, a missing page directory, an
  // unwritable page file.
  virtual void Publish(const std::filesystem::path& source, const std::filesystem::path& page_file,
                       std::int32_t source_encoding, std::int32_t page_encoding) = 0;
};

std::unique_ptr<PagePublisher> CreatePagePublisher();

// Throws std::runtime_error, as Publish would, when the directory that is to hold page_file
// does not exist or is no directory ("page directory DIRECTORY does not exist"), so that a run
// can find it out before it does anything else.
void RequirePageDirectory(const std::filesystem::path& page_file);

}  // namespace platform
