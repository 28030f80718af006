#pragma once
// A text of a given length in reserved address space that is never backed by memory: an
// operation that reads any of it before checking its length faults (or, on Linux, faults in
// zero pages), instead of failing as it should.

#include <cstddef>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace test_support {

class ReservedText {
 public:
  explicit ReservedText(std::size_t units) : size_(units * sizeof(char16_t)) {
#ifdef _WIN32
    memory_ = ::VirtualAlloc(nullptr, size_, MEM_RESERVE, PAGE_NOACCESS);
#else
    memory_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory_ == MAP_FAILED) memory_ = nullptr;
#endif
  }
  ~ReservedText() {
    if (memory_ == nullptr) return;
#ifdef _WIN32
    ::VirtualFree(memory_, 0, MEM_RELEASE);
#else
    ::munmap(memory_, size_);
#endif
  }
  ReservedText(const ReservedText&) = delete;
  ReservedText& operator=(const ReservedText&) = delete;

  bool ok() const { return memory_ != nullptr; }
  std::u16string_view text() const {
    return {static_cast<const char16_t*>(memory_), size_ / sizeof(char16_t)};
  }

 private:
  std::size_t size_;
  void* memory_;
};

}  // namespace test_support
