#include "codepage/memory.h"

namespace codepage {

// Windows backs memory with large pages only for processes that hold the right to lock pages in
// memory and ask for them at allocation, which this program does not: there is nothing to ask.
void AdviseHugePages(void* data, std::size_t bytes) noexcept {
  static_cast<void>(data);
  static_cast<void>(bytes);
}

}  // namespace codepage
