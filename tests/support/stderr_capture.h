#pragma once
// Standard error redirected to a file by a test, as an operator's "2>error.log" does. (A console
// is tested from outside, through a terminal: tests/windows_report_test.sh.)

#include <cstdint>
#include <filesystem>

namespace test_support {

// While it lives, standard error (the descriptor on Linux, the standard handle on Windows) goes
// to file, which it creates.
class StderrToFile {
 public:
  explicit StderrToFile(const std::filesystem::path& file);
  ~StderrToFile();
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;

 private:
  std::intptr_t saved_;
  std::intptr_t file_;
};

}  // namespace test_support
