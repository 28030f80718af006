#pragma once
// The refresh run: reads "template.txt" beside the executable, puts each listed account's
// current profile image in place of the marker "$twitter_icon$", writes "out.txt" beside the
// executable and hands it to the page publisher.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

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

// A line without the marker comes back as it is, with no request made. For a marker line,
// fetches the profile page that the line links to and puts the profile image reference in place
// of every marker. Throws std::runtime_error naming the profile link when the line has no
// profile link, the page cannot be fetched, or the image address in it has no end.
std::u16string ResolveIconLine(std::u16string_view line, HttpClientSlot& slot);

// The whole run. Throws std::runtime_error naming what failed; nothing after that step happens.
void Main();

}  // namespace basPelorin
