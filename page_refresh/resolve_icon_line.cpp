#include "page_refresh/refresh_run.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "page_refresh/built_in_values.h"
#include "platform/charset.h"
#include "platform/messages.h"
#include "platform/text/find.h"
#include "url_encode/url_encode.h"

namespace basPelorin {
namespace {

std::string Utf8(std::u16string_view text) { return platform::ToUtf8(text); }

// An outside text as a message quotes it: on one line, and cut when it is long.
std::string Quoted(std::u16string_view text) { return platform::Quoted(Utf8(text)); }

// Every occurrence of key, found left to right without overlap, replaced by replacement. The
// search starts at `first`: where a caller that found the first occurrence already saw it.
std::u16string ReplaceAll(std::u16string_view text, std::u16string_view key,
                          std::u16string_view replacement, std::size_t first = 0) {
  std::u16string result;
  result.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find(key, first); at != text.npos; at = text.find(key, from)) {
    result.append(text.substr(from, at - from)).append(replacement);
    from = at + key.size();
  }
  result.append(text.substr(from));
  return result;
}

// The profile link: from the first profile link prefix up to the first "]]" after it.
std::u16string_view ProfileLink(std::u16string_view line) {
  const std::size_t start = line.find(kProfileLinkPrefix);
  if (start == line.npos) {
    throw std::runtime_error("marker line has no profile link starting with \"" +
                             Utf8(kProfileLinkPrefix) + "\"");
  }
  const std::u16string_view rest = line.substr(start);
  const std::size_t end = rest.find(kLinkEnd);
  if (end == rest.npos) {
    throw std::runtime_error("profile link " + Quoted(rest) + " has no closing \"" +
                             Utf8(kLinkEnd) + "\"");
  }
  return rest.substr(0, end);
}

// The profile page's text and HTTP status.
struct ProfilePage {
  std::u16string text;
  int status;
};

ProfilePage FetchPage(std::u16string_view link, HttpClientSlot& slot) {
  platform::HttpClient& client = slot.Client();
  client.Open(kRequestMethod, link);
  client.Send();
  return {client.ResponseText(), client.ResponseStatus()};
}

// The page is read as if every double quote were taken out of it first, without making that
// copy: a key is found where its characters stand with nothing but quotes between them, which is
// where the copy would show it, and a piece is cut out with its quotes dropped.

constexpr bool IsSearchKey(std::u16string_view key) {
  return !key.empty() && key.find(kQuote) == key.npos;
}
static_assert(IsSearchKey(kImageAnchor) && IsSearchKey(kValueStart) && IsSearchKey(kValueEnd));

// Where key (which holds no quote) first stands in the page at or after from, quotes skipped:
// [begin, end) of the page, from its first character to just after its last.
struct Found {
  std::size_t begin;
  std::size_t end;
};
std::optional<Found> FindSkippingQuotes(std::u16string_view page, std::u16string_view key,
                                        std::size_t from) {
  for (std::size_t at = platform::FindUnit(page, key.front(), from); at != page.npos;
       at = platform::FindUnit(page, key.front(), at + 1)) {
    std::size_t i = at + 1;
    std::size_t matched = 1;
    while (matched < key.size() && i < page.size()) {
      if (page[i] == kQuote) {
        ++i;
      } else if (page[i] == key[matched]) {
        ++i;
        ++matched;
      } else {
        break;
      }
    }
    if (matched == key.size()) return Found{at, i};
  }
  return std::nullopt;
}

std::u16string WithoutQuotes(std::u16string_view piece) {
  std::u16string text(piece);
  std::erase(text, kQuote);
  return text;
}

// The image address: after the first "=" that follows the image anchor, up to the next space.
// Nothing when the page has no anchor, or no "=" after it.
std::optional<std::u16string> ImageAddress(std::u16string_view page, std::u16string_view link) {
  const std::optional<Found> anchor = FindSkippingQuotes(page, kImageAnchor, 0);
  if (!anchor) return std::nullopt;
  const std::optional<Found> start = FindSkippingQuotes(page, kValueStart, anchor->begin);
  if (!start) return std::nullopt;
  const std::optional<Found> end = FindSkippingQuotes(page, kValueEnd, start->end);
  if (!end) {
    throw std::runtime_error("profile page " + Quoted(link) +
                             ": the profile image address has no end (no space after it)");
  }
  return WithoutQuotes(page.substr(start->end, end->begin - start->end));
}

// The occurrences of key in text from `first` on, found left to right without overlap.
std::size_t Count(std::u16string_view text, std::u16string_view key, std::size_t first) {
  std::size_t count = 0;
  for (std::size_t at = text.find(key, first); at != text.npos;
       at = text.find(key, at + key.size())) {
    ++count;
  }
  return count;
}

void RequireAddressWithinBound(std::u16string_view address, std::u16string_view link) {
  if (address.size() > kMaxImageAddressUnits) {
    throw std::runtime_error("profile page " + Quoted(link) + ": the profile image address is " +
                             std::to_string(address.size()) +
                             " characters long; an image address may have at most " +
                             std::to_string(kMaxImageAddressUnits));
  }
}

// What putting reference in place of every marker (the first at marker_at) adds to line, checked
// before it is done.
void RequireGrowthWithinBound(std::u16string_view line, std::size_t marker_at,
                              std::u16string_view reference, std::size_t max_growth,
                              std::u16string_view link) {
  if (reference.size() <= kMarker.size()) return;
  const std::uint64_t growth =
      std::uint64_t{Count(line, kMarker, marker_at)} * (reference.size() - kMarker.size());
  if (growth > max_growth) {
    throw std::runtime_error(
        "profile page " + Quoted(link) + ": the image references would add " +
        std::to_string(growth) + " characters to the page text, more than the " +
        std::to_string(max_growth) + " left of the " + std::to_string(kMaxPageTextGrowthUnits) +
        " that the marker lines may add in all");
  }
}

// The address as the wiki shows it: percent-encoded as UTF-8, with the image URL prefix and
// the slashes made plain again, and the image options after it.
std::u16string ImageReference(std::u16string_view address) {
  std::u16string encoded = modUrlEncode::UrlEncodeUTF8(address);
  encoded = ReplaceAll(encoded, kEncodedImageUrlPrefix, kImageUrlPrefix);
  encoded = ReplaceAll(encoded, kEncodedSlash, kSlash);
  return encoded.append(kImageOptions);
}

}  // namespace

HttpClientSlot::HttpClientSlot(Factory factory) : factory_(std::move(factory)) {}

platform::HttpClient& HttpClientSlot::Client() {
  if (!client_) {
    client_ = factory_();
    if (!client_) throw std::runtime_error("cannot create the HTTP client");
  }
  return *client_;
}

std::size_t FindMarker(std::u16string_view line) { return platform::FindText(line, kMarker); }

ResolvedLine ResolveIconLine(std::u16string_view line, HttpClientSlot& slot,
                             std::size_t max_growth) {
  const std::size_t marker_at = FindMarker(line);
  if (marker_at == line.npos) return {std::u16string(line), std::nullopt};
  return ResolveMarkerLine(line, marker_at, slot, max_growth);
}

ResolvedLine ResolveMarkerLine(std::u16string_view line, std::size_t marker_at,
                               HttpClientSlot& slot, std::size_t max_growth) {
  const std::u16string_view link = ProfileLink(line);
  const ProfilePage page = FetchPage(link, slot);
  MarkerLineResult found{std::u16string(link), page.status, std::nullopt};
  const std::optional<std::u16string> address = ImageAddress(page.text, link);
  if (!address) return {std::u16string(line), std::move(found)};
  RequireAddressWithinBound(*address, link);
  const std::u16string reference = ImageReference(*address);
  RequireGrowthWithinBound(line, marker_at, reference, max_growth, link);
  found.reference = reference;
  return {ReplaceAll(line, kMarker, reference, marker_at), std::move(found)};
}

}  // namespace basPelorin
