#pragma once
// The dry run's report on standard output: one line per marker line of the template, as soon as
// the line is resolved, then a summary. For a template of three marker lines:
//
//   line 2: http://twitter.com/alice: refreshed with http://a0.twimg.com/.../a.png,nolink,73x73
//   line 3: http://twitter.com/bob: left as it is: no profile-image on the page (HTTP status 404)
//   line 5: http://twitter.com/carol: left as it is: no profile-image on the page (HTTP status 200)
//   3 marker lines: 1 refreshed, 2 left as they are

#include <cstdint>
#include <string>

#include "page_refresh/refresh_run.h"

namespace basPelorin {

// The report's line for one marker line, without its line end.
std::string DryRunLine(std::int64_t line_number, const MarkerLineResult& result);

// The summary line, without its line end.
std::string DryRunSummary(std::int64_t refreshed, std::int64_t left);

class DryRunReport {
 public:
  // Writes the line of a marker line.
  void Add(std::int64_t line_number, const MarkerLineResult& result);
  // Writes the summary. Throws std::runtime_error when standard output did not take the report
  // whole.
  void Finish();

 private:
  bool Write(const std::string& line);

  std::int64_t refreshed_ = 0;
  std::int64_t left_ = 0;
  bool written_ = true;  // every line so far went out whole
};

}  // namespace basPelorin
