// madvise(MADV_HUGEPAGE) on Linux; nothing elsewhere (the Windows build skips huge pages).

#include "url_encode/huge_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace modUrlEncode::internal {

// Marks the whole 2 MiB blocks inside a large buffer for huge pages; madvise's result is ignored
// because the buffer works either way.
void AdviseHugePages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes < kHugePageThreshold) return;
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto first = reinterpret_cast<std::uintptr_t>(data);
  // Start rounds up and end down, keeping neighbouring memory out: 4 MiB at address 5 MiB gives 6
  // to 8 MiB.
  const std::uintptr_t begin = (first + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (first + bytes) & ~(kHugePage - 1);
  if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace modUrlEncode::internal
