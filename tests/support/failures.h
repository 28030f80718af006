#pragma once
// Helpers for tests of failures: the message of an expected exception. The lowered file size
// limit that makes writes fail on POSIX systems is in tests/support/file_size_limit.h.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace test_support {

// What the message of the std::runtime_error that f throws holds; fails the test when f
// throws none.
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  ADD_FAILURE() << "no exception";
  return {};
}

}  // namespace test_support
