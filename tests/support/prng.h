#pragma once
// A small pseudo-random generator for generated test texts: splitmix64, the same sequence on
// every platform and standard library.

#include <cstdint>

namespace test_support {

class Prng {
 public:
  explicit Prng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
  }
  // A number in [0, n).
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
  // A code unit in [first, last].
  char16_t Between(std::uint32_t first, std::uint32_t last) {
    return static_cast<char16_t>(first + Below(last - first + 1));
  }

 private:
  std::uint64_t state_;
};

}  // namespace test_support
