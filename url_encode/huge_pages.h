#pragma once
// Transparent huge pages for a large fresh result buffer, where the system offers them.

#include <cstddef>

#include "codepage/memory.h"

namespace modUrlEncode::internal {

// Buffers from this size on are worth huge pages: a first write to each 4 KiB page of a fresh
// mapping costs about 3 us, a 2 MiB page far less per byte.
inline constexpr std::size_t kHugePageThreshold = std::size_t{4} << 20;

// Asks for huge pages for [data, data + bytes) before it is first written, when it is large
// enough to be worth them (codepage::AdviseHugePages). Only a hint.
inline void AdviseHugePages(void* data, std::size_t bytes) {
  if (bytes >= kHugePageThreshold) codepage::AdviseHugePages(data, bytes);
}

}  // namespace modUrlEncode::internal
