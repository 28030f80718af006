#pragma once
// Test-only helpers for running the codec at each instruction-set level this machine supports
// (url_encode/dispatch.h): the list of levels, a scope that forces one, a loop over all.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "url_encode/dispatch.h"

namespace modUrlEncode::internal {
// gtest prints a level parameter by its name.
inline void PrintTo(Level level, std::ostream* os) { *os << LevelName(level); }
}  // namespace modUrlEncode::internal

namespace codec_levels {

using modUrlEncode::internal::Level;

// Every level this CPU runs, lowest first.
inline std::vector<Level> SupportedLevels() {
  std::vector<Level> levels;
  for (const Level level : {Level::kScalar, Level::kSse41, Level::kAvx2, Level::kAvx512}) {
    if (modUrlEncode::internal::LevelSupported(level)) levels.push_back(level);
  }
  return levels;
}

// Makes the public operations use `level` while it lives.
class ScopedLevel {
 public:
  explicit ScopedLevel(Level level) : previous_(modUrlEncode::internal::ForceLevel(level)) {}
  ~ScopedLevel() { modUrlEncode::internal::ForceLevel(previous_); }
  ScopedLevel(const ScopedLevel&) = delete;
  ScopedLevel& operator=(const ScopedLevel&) = delete;

 private:
  Level previous_;
};

// Runs f() once at every supported level, with the level named in failure messages.
template <class F>
void AtEveryLevel(F&& f) {
  for (const Level level : SupportedLevels()) {
    SCOPED_TRACE(std::string("level ") + modUrlEncode::internal::LevelName(level));
    const ScopedLevel scope(level);
    f();
  }
}

// A test run once per supported level (TEST_P), with that level forced for the public
// operations while it runs; GetParam() is the level.
class LevelTest : public testing::TestWithParam<Level> {
 protected:
  void SetUp() override { previous_ = modUrlEncode::internal::ForceLevel(GetParam()); }
  void TearDown() override { modUrlEncode::internal::ForceLevel(previous_); }
  const modUrlEncode::internal::Kernels& kernels() const {
    return modUrlEncode::internal::KernelsFor(GetParam());
  }

 private:
  Level previous_ = Level::kScalar;
};

inline std::string LevelParamName(const testing::TestParamInfo<Level>& info) {
  return modUrlEncode::internal::LevelName(info.param);
}

// Declares a suite of LevelTest and instantiates it at every supported level.
#define CODEC_LEVEL_SUITE(Suite)                                                              \
  class Suite : public codec_levels::LevelTest {};                                            \
  INSTANTIATE_TEST_SUITE_P(Levels, Suite, testing::ValuesIn(codec_levels::SupportedLevels()), \
                           codec_levels::LevelParamName)

}  // namespace codec_levels
