#pragma once
// Run-time choice of the codec's kernels: the scalar reference kernels (internal.h) or the
// vector kernels built for SSSE3 with SSE4.1, for AVX2, or for AVX-512. The level is chosen once
// per process, on first use, from what the CPU offers; tests may force a lower level. Each level
// runs its own kernel for an operation unless a lower level's measures faster.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace modUrlEncode::internal {

// Instruction-set levels, lowest first.
enum class Level : std::uint8_t {
  kScalar,  // the reference kernels
  kSse41,   // SSSE3 and SSE4.1, 128-bit vectors
  kAvx2,    // AVX2: 256-bit classification, VEX-encoded 128-bit expansion
  kAvx512,  // AVX-512 F, BW, VL, VBMI and VBMI2: 64-unit blocks, byte permutes and compresses
};

// "scalar", "sse41", "avx2", "avx512".
const char* LevelName(Level level);

// Whether this CPU (and operating system) runs the kernels of `level`.
bool LevelSupported(Level level);

// The highest level this CPU runs.
Level BestLevel();

// The kernels of one level. Encoders write into `out` and return one past the last unit of the
// result; they may store padding units past it, but never more than kOutputPadding units past it
// and never past the operation's worst-case length (internal.h).
struct Kernels {
  char16_t* (*encode_utf8)(std::u16string_view text, char16_t* out);
  std::size_t (*utf8_length)(std::u16string_view text);  // exact result length
  char16_t* (*encode_sjis)(std::string_view legacy, char16_t* out);
  char16_t* (*encode_euc)(std::string_view legacy, char16_t* out);
  char16_t* (*encode_unicode)(std::u16string_view text, char16_t* out);
  std::size_t (*unicode_length)(std::u16string_view text);  // exact result length
  std::size_t (*decode)(std::u16string_view text, std::uint8_t* out);
};

// Units an encoder may store past the end of its result.
inline constexpr std::size_t kOutputPadding = 16;

// Each vector level's own kernels, defined by kernels_sse41.cpp, kernels_avx2.cpp and
// kernels_avx512.cpp: EncodeUtf8Vector and the rest, and kKernels, all seven in a table. Every
// level has all seven of its own (the AVX-512 decoder leaves its last units to the AVX2 one).
namespace sse41 {
#include "url_encode/level_kernels.inc"
}
namespace avx2 {
#include "url_encode/level_kernels.inc"
}
namespace avx512 {
#include "url_encode/level_kernels.inc"
}

// The kernels the public operations run at `level`, which must be supported: the level's own,
// except for an operation where a lower level's kernel measures faster (the table in
// dispatch.cpp says which).
const Kernels& KernelsFor(Level level);

// The kernels `level` defines itself, which it must support, whether the public operations run
// them or not: the tests check each level's, the benchmark compares them.
const Kernels& OwnKernelsFor(Level level);

// The kernels the public operations use: those of BestLevel() unless a test forced a level.
const Kernels& ActiveKernels();

// Test hook: makes the public operations use KernelsFor(level) (level must be supported) from
// now on, and returns the level whose kernels they used before. Not thread-safe against
// concurrent codec calls.
Level ForceLevel(Level level);

// Benchmark hook: the same for any kernels of supported levels (OwnKernelsFor(level)); returns
// the kernels used before.
const Kernels& ForceKernels(const Kernels& kernels);

// Exact result lengths, scalar reference.
std::size_t Utf8EncodedLength(std::u16string_view text);
std::size_t UnicodeEncodedLength(std::u16string_view text);

}  // namespace modUrlEncode::internal
