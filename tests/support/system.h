#pragma once
// Which system the tests run on, for the tests that state each system's own expectation beside
// the other's.

namespace test_support {

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

}  // namespace test_support
