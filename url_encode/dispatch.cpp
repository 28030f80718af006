// The one run-time choice of kernels per process.

#include "url_encode/dispatch.h"

#include <atomic>
#include <stdexcept>
#include <string>

#include "url_encode/internal.h"

namespace modUrlEncode::internal {
namespace {

constexpr Kernels kScalarKernels = {&EncodeUtf8,    &Utf8EncodedLength,    &EncodeSjis, &EncodeEuc,
                                    &EncodeUnicode, &UnicodeEncodedLength, &Decode};

// Null until the first call of ActiveKernels() or ForceLevel().
std::atomic<const Kernels*> active{nullptr};

}  // namespace

const char* LevelName(Level level) {
  switch (level) {
    case Level::kScalar:
      return "scalar";
    case Level::kSse41:
      return "sse41";
    case Level::kAvx2:
      return "avx2";
  }
  return "unknown";
}

bool LevelSupported(Level level) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  __builtin_cpu_init();
  switch (level) {
    case Level::kScalar:
      return true;
    case Level::kSse41:
      return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
    case Level::kAvx2:
      // libgcc reports AVX2 only when the operating system saves the 256-bit registers.
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("sse4.1");
  }
  return false;
#else
  return level == Level::kScalar;
#endif
}

Level BestLevel() {
  static const Level best = LevelSupported(Level::kAvx2)    ? Level::kAvx2
                            : LevelSupported(Level::kSse41) ? Level::kSse41
                                                            : Level::kScalar;
  return best;
}

const Kernels& KernelsFor(Level level) {
  if (!LevelSupported(level)) {
    throw std::invalid_argument(std::string("url_encode: level ") + LevelName(level) +
                                " is not supported by this CPU");
  }
  switch (level) {
    case Level::kSse41:
      return sse41::kKernels;
    case Level::kAvx2:
      return avx2::kKernels;
    case Level::kScalar:
      break;
  }
  return kScalarKernels;
}

const Kernels& ActiveKernels() {
  const Kernels* kernels = active.load(std::memory_order_acquire);
  if (kernels == nullptr) {
    kernels = &KernelsFor(BestLevel());
    active.store(kernels, std::memory_order_release);
  }
  return *kernels;
}

Level ForceLevel(Level level) {
  const Kernels& next = KernelsFor(level);
  const Kernels* previous = active.exchange(&next, std::memory_order_acq_rel);
  if (previous == nullptr) return BestLevel();
  if (previous == &sse41::kKernels) return Level::kSse41;
  if (previous == &avx2::kKernels) return Level::kAvx2;
  return Level::kScalar;
}

}  // namespace modUrlEncode::internal
