#pragma once
// The page publisher: writes the wiki's page file from a text file. Its implementation is
// publish/page_publisher.cpp.

#include <cstdint>
#include <filesystem>
#include <memory>

namespace publish {

// The encoding numbers that Publish takes.
inline constexpr std::int32_t kPublishShiftJis = 2;  // Windows code page 932
inline constexpr std::int32_t kPublishEucJp = 1;     // EUC-JP with the Windows vendor rows

class PagePublisher {
 public:
  virtual ~PagePublisher() = default;
  // Writes page_file from the content of source, converted from source_encoding to
  // page_encoding, line ends as they are, replacing page_file as one unit. A source is always in
  // code page 932; a page is in EUC-JP or code page 932. Throws std::runtime_error naming what
  // failed: an unknown encoding number, an unreadable source, an unwritable page file (its
  // directory missing among the reasons: "cannot write PAGE_FILE: directory DIRECTORY does not
  // exist").
  virtual void Publish(const std::filesystem::path& source, const std::filesystem::path& page_file,
                       std::int32_t source_encoding, std::int32_t page_encoding) = 0;
};

std::unique_ptr<PagePublisher> CreatePagePublisher();

}  // namespace publish
