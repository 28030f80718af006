// The one run-time choice of kernels per process, from one table of the levels.

#include "url_encode/dispatch.h"

#include <atomic>
#include <cstddef>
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

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
bool HasSse41Level() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
}

bool HasAvx2Level() {
  __builtin_cpu_init();
  // libgcc reports AVX2 only when the operating system saves the 256-bit registers.
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("sse4.1");
}

// Whether the CPU has AVX-512 F, BW, VL, VBMI and VBMI2 (and POPCNT, BMI1 and BMI2, which the
// kernels use for their masks) and the operating system saves their state: XCR0 must enable
// the SSE, AVX, opmask, ZMM_Hi256 and Hi16_ZMM components.
bool HasAvx512Extensions() {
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

bool HasAvx512Level() {
  // Asked once: CPUID traps to the hypervisor in a virtual machine.
  static const bool supported = HasAvx2Level() && HasAvx512Extensions();
  return supported;
}
#else
bool HasSse41Level() { return false; }
bool HasAvx2Level() { return false; }
bool HasAvx512Level() { return false; }
#endif

bool Always() { return true; }

// One level: its name, whether this CPU runs it, the kernels it defines itself and those the
// public operations run at it.
struct LevelRow {
  Level level;
  const char* name;
  bool (*supported)();
  const Kernels* own;
  Kernels kernels;
};

// Every level, lowest first. A level runs its own kernel for an operation unless that kernel
// is slower than the one the level below runs on some benchmark text, by more than 3 %, and not
// faster on the sixteen texts together (geometric mean of the ratios) by more than 3 %: then it
// runs the level below's. The measurements are in bench/README.md, "Levels": at AVX2 the
// Shift_JIS and EUC-JP kernels, the SSE4.1 ones compiled for AVX2, are slower on Japanese text
// than compiled for SSE4.1. A row runs no higher level's kernel, which could need instructions
// the CPU lacks (the dispatch tests check every row that the machine running them supports).
constexpr LevelRow kLevels[] = {
    {Level::kScalar, "scalar", &Always, &kScalarKernels, kScalarKernels},
    {Level::kSse41, "sse41", &HasSse41Level, &sse41::kKernels, sse41::kKernels},
    {Level::kAvx2,
     "avx2",
     &HasAvx2Level,
     &avx2::kKernels,
     {
         .encode_utf8 = &avx2::EncodeUtf8Vector,
         .utf8_length = &avx2::Utf8LengthVector,
         .encode_sjis = &sse41::EncodeSjisVector,
         .encode_euc = &sse41::EncodeEucVector,
         .encode_unicode = &avx2::EncodeUnicodeVector,
         .unicode_length = &avx2::UnicodeLengthVector,
         .decode = &avx2::DecodeVector,
     }},
    {Level::kAvx512, "avx512", &HasAvx512Level, &avx512::kKernels, avx512::kKernels},
};

// Row(level) indexes the table by the level.
constexpr bool LevelsInOrder() {
  for (std::size_t i = 0; i < std::size(kLevels); ++i) {
    if (kLevels[i].level != static_cast<Level>(i)) return false;
  }
  return true;
}
static_assert(LevelsInOrder(), "kLevels: one row per Level, lowest first");

const LevelRow& Row(Level level) { return kLevels[static_cast<std::size_t>(level)]; }

const LevelRow& SupportedRow(Level level) {
  const LevelRow& row = Row(level);
  if (!row.supported()) {
    throw std::invalid_argument(std::string("url_encode: level ") + row.name +
                                " is not supported by this CPU");
  }
  return row;
}

// Null until the first call of ActiveKernels() or a Force hook.
std::atomic<const Kernels*> active{nullptr};

}  // namespace

const char* LevelName(Level level) {
  return static_cast<std::size_t>(level) < std::size(kLevels) ? Row(level).name : "unknown";
}

bool LevelSupported(Level level) { return Row(level).supported(); }

Level BestLevel() {
  static const Level best = [] {
    std::size_t i = std::size(kLevels) - 1;
    while (!kLevels[i].supported()) --i;  // the scalar row is always supported
    return kLevels[i].level;
  }();
  return best;
}

const Kernels& KernelsFor(Level level) { return SupportedRow(level).kernels; }

const Kernels& OwnKernelsFor(Level level) { return *SupportedRow(level).own; }

const Kernels& ActiveKernels() {
  const Kernels* kernels = active.load(std::memory_order_acquire);
  if (kernels == nullptr) {
    kernels = &KernelsFor(BestLevel());
    active.store(kernels, std::memory_order_release);
  }
  return *kernels;
}

const Kernels& ForceKernels(const Kernels& kernels) {
  const Kernels* previous = active.exchange(&kernels, std::memory_order_acq_rel);
  return previous != nullptr ? *previous : KernelsFor(BestLevel());
}

Level ForceLevel(Level level) {
  const Kernels& previous = ForceKernels(KernelsFor(level));
  for (const LevelRow& row : kLevels) {
    if (&previous == &row.kernels || &previous == row.own) return row.level;
  }
  return BestLevel();
}

}  // namespace modUrlEncode::internal
