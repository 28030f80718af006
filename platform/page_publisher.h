#pragma once
// The page publisher: writes the wiki's page file from a text file. Its implementation is
// platform/files/page_publisher.cpp.

#include <cstdint>
#include <filesystem>
#include <memory>

namespace platform {

class PagePublisher {
 public:
  virtual ~PagePublisher() = default;
  // Writes page_file from the content of source, converted from source_encoding to
  // page_encoding, line ends as they are, replacing page_file as one unit. The encoding numbers
  // are the run's (page_refresh/built_in_values.h): kPublishSourceEncoding stands for Windows
  // code page 932, the only encoding a source may be in, and kPublishPageEncoding for EUC-JP
  // with the Windows vendor rows. Throws std::runtime_error naming what failed: an unknown
  // encoding number, an unreadable source, a missing page directory, an unwritable page file.
  virtual void Publish(const std::filesystem::path& source, const std::filesystem::path& page_file,
                       std::int32_t source_encoding, std::int32_t page_encoding) = 0;
};

std::unique_ptr<PagePublisher> CreatePagePublisher();

}  // namespace platform
