// ResolveIconLine over a fake HTTP client that serves a fuzzed page. The input is
// "LINE\nCONTENT-TYPE\nBODY": the line as code page 932 bytes (as the template holds it), and
// the body decoded by the charset of the Content-Type as the system's client decodes it; a
// Content-Type that starts with "!" makes the transfer fail.
//
// Properties: the result is the line unchanged, or the line with every "$twitter_icon$"
// replaced by one and the same reference ending in ",nolink,73x73"; the only failures are
// std::runtime_error; a line without the marker makes no request, a marker line at most one,
// "GET" of the line's profile link, and what it tells of a marker line (its link, the page's
// status, the reference put in) agrees with that. Beyond that, the result or the failure is the one
// that the program's description gives: the profile link from the first "http://twitter" to the
// next
// "]]"; the page without double quotes; the address after the first "=" that follows
// "profile-image", up to the next space; the address percent-encoded as UTF-8 with the image URL
// prefix and the slashes readable again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "codepage/cp932.h"
#include "fuzz/fuzz_check.h"
#include "page_refresh/refresh_run.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/text/content_type.h"
#include "tests/url_encode_oracle.h"

namespace {

constexpr std::u16string_view kMarker = u"$twitter_icon$";
constexpr std::u16string_view kImageOptions = u",nolink,73x73";

// What the fake client saw.
struct Traffic {
  int clients = 0;
  int opens = 0;
  int sends = 0;
  std::u16string method;
  std::u16string url;
};

class FuzzedPageClient : public platform::HttpClient {
 public:
  FuzzedPageClient(Traffic& traffic, const std::u16string& page, bool fail)
      : traffic_(traffic), page_(page), fail_(fail) {}

  void Open(std::u16string_view method, std::u16string_view url) override {
    ++traffic_.opens;
    traffic_.method = method;
    traffic_.url = url;
  }
  void Send() override {
    ++traffic_.sends;
    if (fail_) throw std::runtime_error("cannot fetch the page: the fuzzed transfer failed");
  }
  std::u16string ResponseText() const override { return page_; }
  int ResponseStatus() const override { return 200; }

 private:
  Traffic& traffic_;
  const std::u16string& page_;
  bool fail_;
};

std::u16string ReplaceAll(std::u16string_view text, std::u16string_view key,
                          std::u16string_view replacement) {
  std::u16string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(key); at != text.npos; at = text.find(key, from)) {
    out.append(text.substr(from, at - from)).append(replacement);
    from = at + key.size();
  }
  return out.append(text.substr(from));
}

// Whether result is line with every marker replaced by one and the same reference that ends in
// the image options.
bool IsLineWithOneReference(std::u16string_view line, std::u16string_view result) {
  std::size_t markers = 0;
  for (std::size_t at = line.find(kMarker); at != line.npos;
       at = line.find(kMarker, at + kMarker.size())) {
    ++markers;
  }
  if (markers == 0) return false;
  const std::size_t rest = line.size() - markers * kMarker.size();
  if (result.size() < rest || (result.size() - rest) % markers != 0) return false;
  const std::size_t length = (result.size() - rest) / markers;
  const std::size_t first = line.find(kMarker);
  const std::u16string_view reference = result.substr(first, length);
  return reference.ends_with(kImageOptions) && ReplaceAll(line, kMarker, reference) == result;
}

// The expected outcome: a result, or nothing for a failure.
struct Expectation {
  std::optional<std::u16string> result;
  bool fetches = false;
  std::u16string link;
};

std::u16string ExpectedReference(std::u16string_view address) {
  std::u16string encoded = codec_oracle::PercentEncodeBytes(codec_oracle::ReferenceUtf8(address));
  encoded =
      ReplaceAll(encoded, u"http%3A%2F%2Fa0.twimg.com%2Ftwitter_production%2Fprofile_images%2F",
                 u"http://a0.twimg.com/twitter_production/profile_images/");
  encoded = ReplaceAll(encoded, u"%2F", u"/");
  return encoded.append(kImageOptions);
}

Expectation Expect(std::u16string_view line, std::u16string page, bool transfer_fails) {
  Expectation e;
  if (line.find(kMarker) == line.npos) {
    e.result = std::u16string(line);
    return e;
  }
  const std::size_t start = line.find(u"http://twitter");
  if (start == line.npos) return e;
  const std::size_t end = line.find(u"]]", start);
  if (end == line.npos) return e;
  e.fetches = true;
  e.link = line.substr(start, end - start);
  if (transfer_fails) return e;
  std::erase(page, u'"');
  const std::size_t anchor = page.find(u"profile-image");
  const std::size_t equals = anchor == page.npos ? page.npos : page.find(u'=', anchor);
  if (equals == page.npos) {
    e.result = std::u16string(line);
    return e;
  }
  const std::size_t space = page.find(u' ', equals + 1);
  if (space == page.npos) return e;
  const std::u16string_view address =
      std::u16string_view(page).substr(equals + 1, space - equals - 1);
  e.result = ReplaceAll(line, kMarker, ExpectedReference(address));
  return e;
}

struct Input {
  std::string_view line;
  std::string_view content_type;
  std::string_view body;
};

Input Split(std::string_view bytes) {
  Input in;
  const std::size_t first = bytes.find('\n');
  in.line = bytes.substr(0, first);
  if (first == bytes.npos) return in;
  const std::string_view rest = bytes.substr(first + 1);
  const std::size_t second = rest.find('\n');
  in.content_type = rest.substr(0, second);
  if (second != rest.npos) in.body = rest.substr(second + 1);
  return in;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input in = Split(fuzz::AsBytes(data, size));
  const std::u16string line = codepage::FromLegacyBytes(in.line);
  const bool transfer_fails = in.content_type.starts_with('!');
  const std::u16string page = platform::DecodeText(
      in.body, platform::ResponseCharset(in.content_type), platform::InvalidBytes::kReplace);
  const Expectation expected = Expect(line, page, transfer_fails);

  Traffic traffic;
  basPelorin::HttpClientSlot slot([&] {
    ++traffic.clients;
    return std::make_unique<FuzzedPageClient>(traffic, page, transfer_fails);
  });
  std::optional<std::u16string> result;
  try {
    const basPelorin::ResolvedLine resolved = basPelorin::ResolveIconLine(line, slot);
    // What it tells of a marker line agrees with the line it gives.
    FUZZ_CHECK(resolved.marker.has_value() == (line.find(kMarker) != line.npos));
    if (resolved.marker) {
      FUZZ_CHECK(resolved.marker->link == expected.link && resolved.marker->status == 200);
      FUZZ_CHECK(resolved.marker->reference.has_value() == (resolved.text != line));
    }
    result = resolved.text;
  } catch (const std::runtime_error&) {
    // a documented failure; whether one was due is checked below
  } catch (...) {
    FUZZ_CHECK(!"ResolveIconLine threw something other than std::runtime_error");
  }

  if (result) FUZZ_CHECK(*result == line || IsLineWithOneReference(line, *result));
  FUZZ_CHECK(result == expected.result);
  FUZZ_CHECK(traffic.clients <= 1 && traffic.opens <= 1 && traffic.sends <= traffic.opens);
  FUZZ_CHECK((traffic.opens == 1) == expected.fetches);
  if (expected.fetches) {
    FUZZ_CHECK(traffic.method == u"GET" && traffic.url == expected.link && traffic.sends == 1);
  }
  return 0;
}
