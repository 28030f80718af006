// The one run-time choice of kernels per process.

#include "url_encode/dispatch.h"

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#endif

#include "url_encode/internal.h"

namespace modUrlEncode::internal {
namespace {

constexpr Kernels kScalarKernels = {&EncodeUtf8,    &Utf8EncodedLength,    &EncodeSjis, &EncodeEuc,
                                    &EncodeUnicode, &UnicodeEncodedLength, &Decode};

// Null until the first call of ActiveKernels() or ForceLevel().
std::atomic<const Kernels*> active{nullptr};

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Whether the CPU has AVX-512 F, BW, VL, VBMI and VBMI2 (and POPCNT, BMI1 and BMI2, which the
// kernels use for their masks) and the operating system saves their state: XCR0 must enable
// the SSE, AVX, opmask, ZMM_Hi256 and Hi16_ZMM components.
bool HasAvx512Level() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid(1, eax, ebx, ecx, edx);
  // Leaf 1 ecx: POPCNT, and XGETBV enabled by the system.
  constexpr unsigned kPopcnt = 1u << 23, kOsxsave = 1u << 27;
  if ((ecx & (kPopcnt | kOsxsave)) != (kPopcnt | kOsxsave)) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  constexpr unsigned kBmi1 = 1u << 3, kBmi2 = 1u << 8;               // leaf 7 ebx
  constexpr unsigned kF = 1u << 16, kBw = 1u << 30, kVl = 1u << 31;  // leaf 7 ebx
  constexpr unsigned kVbmi = 1u << 1, kVbmi2 = 1u << 6;              // leaf 7 ecx
  constexpr unsigned kEbx = kBmi1 | kBmi2 | kF | kBw | kVl;
  if ((ebx & kEbx) != kEbx) return false;
  if ((ecx & (kVbmi | kVbmi2)) != (kVbmi | kVbmi2)) return false;
  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  // Bit 1 SSE, 2 AVX, 5 opmask, 6 ZMM_Hi256, 7 Hi16_ZMM.
  constexpr unsigned kZmmState = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 6) | (1u << 7);
  return (xcr0_low & kZmmState) == kZmmState;
}
#endif

}  // namespace

const char* LevelName(Level level) {
  switch (level) {
    case Level::kScalar:
      return "scalar";
    case Level::kSse41:
      return "sse41";
    case Level::kAvx2:
      return "avx2";
    case Level::kAvx512:
      return "avx512";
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
    case Level::kAvx512: {
      // Asked once: CPUID traps to the hypervisor in a virtual machine. The level's table
      // falls back on AVX2 kernels.
      static const bool supported = LevelSupported(Level::kAvx2) && HasAvx512Level();
      return supported;
    }
  }
  return false;
#else
  return level == Level::kScalar;
#endif
}

Level BestLevel() {
  static const Level best = LevelSupported(Level::kAvx512)  ? Level::kAvx512
                            : LevelSupported(Level::kAvx2)  ? Level::kAvx2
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
    case Level::kAvx512:
      return avx512::kKernels;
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
  if (previous == &avx512::kKernels) return Level::kAvx512;
  return Level::kScalar;
}

}  // namespace modUrlEncode::internal
