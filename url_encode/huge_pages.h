#pragma once
// Transparent huge pages for a large fresh result buffer, where the system offers them.

#include <cstddef>

namespace modUrlEncode::internal {

// Buffers from this size on are worth huge pages: a first write to each 4 KiB page of a fresh
// mapping costs about 3 us, a 2 MiB page far less per byte.
inline constexpr std::size_t kHugePageThreshold = std::size_t{4} << 20;

// Asks the system to back the 2 MiB-aligned part of [data, data + bytes) with transparent huge
// pages, before the buffer is first written. Only a hint: does nothing for smaller buffers, where
// the system has no such pages (or the call fails), and outside Linux.
void AdviseHugePages(void* data, std::size_t bytes);

}  // namespace modUrlEncode::internal
