/*
 * Turns each resolved marker line into a line of text and counts it as refreshed or left. Add is
 * called once per marker line, then Finish writes the totals. Add does not report a failed write:
 * the failure stays in written_ until Finish throws for it.
 */
#include "page_refresh/dry_run_report.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "page_refresh/built_in_values.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/messages.h"

namespace basPelorin {

std::string DryRunLine(std::int64_t line_number, const MarkerLineResult& result) {
  std::string line = "line " + std::to_string(line_number) + ": " +
                     platform::Quoted(platform::ToUtf8(result.link)) + ": ";
  // The reference comes from a fetched page, so its control characters are escaped to keep the
  // entry on one line.
  if (result.reference) {
    return line + "refreshed with " + platform::EscapeControls(platform::ToUtf8(*result.reference));
  }
  return line + "left as it is: no " + platform::ToUtf8(kImageAnchor) +
         " on the page (HTTP status " + std::to_string(result.status) + ")";
}

std::string DryRunSummary(std::int64_t refreshed, std::int64_t left) {
  // Only a total of 1 takes the singular; with no marker lines the summary begins "0 marker lines:
  // 0 refreshed".
  const std::int64_t lines = refreshed + left;
  return std::to_string(lines) + (lines == 1 ? " marker line: " : " marker lines: ") +
         std::to_string(refreshed) + " refreshed, " + std::to_string(left) + " left as they are";
}

void DryRunReport::Add(std::int64_t line_number, const MarkerLineResult& result) {
  // The conditional yields the member itself, not a copy, so the increment persists.
  ++(result.reference ? refreshed_ : left_);
  Write(DryRunLine(line_number, result));
}

void DryRunReport::Finish() {
  if (!Write(DryRunSummary(refreshed_, left_))) {
    throw std::runtime_error("cannot write the report to standard output");
  }
}

// After a line that did not go out whole, nothing more is written: the report would have a hole.
bool DryRunReport::Write(const std::string& line) {
  written_ = written_ && platform::WriteText(platform::Stream::kOutput, line + "\n");
  return written_;
}

}  // namespace basPelorin
