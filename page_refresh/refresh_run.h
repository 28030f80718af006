#pragma once
// The refresh run: reads "template.txt" beside the executable, puts each listed account's
// current profile image in place of the marker "$twitter_icon$", writes "out.txt" beside the
// executable and hands it to the page publisher; or, in a dry run, tells what it would do.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "page_refresh/built_in_values.h"
#include "platform/http_client.h"

namespace basPelorin {

// Holds the run's one HTTP client, created by the factory on first use, so that a run without
// marker lines never creates one.
class HttpClientSlot {
 public:
  using Factory = std::function<std::unique_ptr<platform::HttpClient>()>;
  explicit HttpClientSlot(Factory factory);

  platform::HttpClient& Client();
  bool HasClient() const { return client_ != nullptr; }

 private:
  Factory factory_;
  std::unique_ptr<platform::HttpClient> client_;
};

// What the run found for a marker line.
struct MarkerLineResult {
  std::u16string link;  // the profile link fetched
  int status = 0;       // the HTTP status of the profile page
  // The image reference put in place of every marker; nothing when the profile page has no
  // profile image and the line stays as it is.
  std::optional<std::u16string> reference;
};

// A template line as the page holds it, and for a marker line what the run found.
struct ResolvedLine {
  std::u16string text;
  std::optional<MarkerLineResult> marker;  // nothing for a line without the marker
};

// Where the marker first stands in line, or npos: the marker test, made once per line.
std::size_t FindMarker(std::u16string_view line);

// A line without the marker comes back as it is, with no request made. For a marker line,
// fetches the profile page that the line links to and puts the profile image reference in place
// of every marker. Throws std::runtime_error naming the profile link when the line has no
// profile link, the page cannot be fetched, the image address in it has no end or is longer
// than kMaxImageAddressUnits, or the references would make the line more than max_growth
// characters longer.
ResolvedLine ResolveIconLine(std::u16string_view line, HttpClientSlot& slot,
                             std::size_t max_growth = kMaxPageTextGrowthUnits);

// Told of each marker line as soon as it is resolved, with its line number (from 1).
using MarkerLineObserver = std::function<void(std::int64_t line_number, const MarkerLineResult&)>;

// ResolveIconLine for a line whose first marker stands at marker_at (FindMarker(line)), which
// it does not look for again.
ResolvedLine ResolveMarkerLine(std::u16string_view line, std::size_t marker_at,
                               HttpClientSlot& slot, std::size_t max_growth);

// The page text: every line of the template at template_path through ResolveIconLine, each
// followed by CR LF, the marker lines together adding at most kMaxPageTextGrowthUnits
// characters; observe, when given, is told of each marker line. Throws a StepFailure
// (page_refresh/run_step.h) naming the line and the template where a line failed ("resolving
// line 3 of PATH: REASON"; "resolving line 3 of PATH: out of memory" when memory ran out there),
// and std::runtime_error naming the template when it cannot be read.
std::u16string RefreshedPageText(const std::filesystem::path& template_path, HttpClientSlot& slot,
                                 const MarkerLineObserver& observe = {});

// What the run does with the page text: writes out.txt and publishes it, or, in a dry run,
// writes nothing and tells on standard output what each marker line would become.
enum class RunKind { kPublish, kDryRun };

// The whole run. Throws std::runtime_error naming what failed; nothing after that step happens.
void Main(RunKind kind);

}  // namespace basPelorin
