// URL reference resolution, as the HTTP client follows a redirect's Location, against the rules
// of RFC 3986 (section 5.2). The input is "PATH\nREFERENCE": the base is "http://a" followed by
// PATH, or "http://a/b/c/d;p?q" (the RFC's own base) when the input holds no line feed; each
// byte is one code unit. What must hold:
// - an absolute reference whose path holds no dot segment is its own target, and a network-path
//   reference ("//host/path") takes the base's scheme, else as it stands;
// - any other reference keeps the base's scheme and authority; an empty one keeps the base's
//   path and query, a query-only one the base's path; else the path is the reference's own (an
//   absolute path) or the reference's behind the base path's last "/" (a relative path), with
//   its dot segments removed, and the query is the reference's;
// - no target holds a fragment, and an http target resolves to itself as the empty reference
//   and as an absolute one;
// - removing the dot segments of an absolute path gives what a stack of its segments gives
//   ("." stays, ".." takes the last one off), which starts with "/", holds no dot segment and
//   stays as it is when they are removed again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/http/url_reference.h"

namespace {

namespace http = platform::http;

constexpr std::u16string_view kRfcBase = u"http://a/b/c/d;p?q";

bool HasDotSegment(std::u16string_view path) {
  while (true) {
    const std::size_t slash = path.find(u'/');
    const std::u16string_view segment = path.substr(0, slash);
    if (segment == u"." || segment == u"..") return true;
    if (slash == std::u16string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

// The path's segments through a stack: "." is passed over, ".." takes the last segment off, any
// other is put on; a path that ends in a dot segment ends in "/".
std::u16string StackedSegments(std::u16string_view path) {
  std::vector<std::u16string_view> stack;
  bool ends_in_dot_segment = false;
  path.remove_prefix(1);
  while (true) {
    const std::size_t slash = path.find(u'/');
    const std::u16string_view segment = path.substr(0, slash);
    const bool last = slash == std::u16string_view::npos;
    if (segment == u"." || segment == u"..") {
      if (segment == u".." && !stack.empty()) stack.pop_back();
      ends_in_dot_segment = last;
    } else {
      stack.push_back(segment);
    }
    if (last) break;
    path.remove_prefix(slash + 1);
  }
  std::u16string out;
  for (const std::u16string_view segment : stack) out += u"/" + std::u16string(segment);
  if (out.empty() || ends_in_dot_segment) out += u"/";
  return out;
}

std::u16string_view WithoutFragment(std::u16string_view url) {
  return url.substr(0, url.find(u'#'));
}

// The path of a reference without a fragment: after its scheme and authority, before its query.
std::u16string_view PathOf(std::u16string_view reference) {
  const std::u16string_view scheme = http::SchemeOf(reference);
  if (!scheme.empty()) reference.remove_prefix(scheme.size() + 1);
  if (reference.starts_with(u"//")) {
    const std::size_t end = reference.find_first_of(u"/?", 2);
    reference.remove_prefix(end == std::u16string_view::npos ? reference.size() : end);
  }
  return reference.substr(0, reference.find(u'?'));
}

std::u16string_view QueryOf(std::u16string_view reference) {
  const std::size_t query = reference.find(u'?');
  return query == std::u16string_view::npos ? std::u16string_view() : reference.substr(query);
}

void CheckRemoveDotSegments(std::u16string_view path) {
  if (!path.starts_with(u'/')) return;
  const std::u16string removed = http::RemoveDotSegments(path);
  FUZZ_CHECK(removed == StackedSegments(path));
  FUZZ_CHECK(removed.starts_with(u'/'));
  FUZZ_CHECK(!HasDotSegment(removed));
  FUZZ_CHECK(http::RemoveDotSegments(removed) == removed);
  if (!HasDotSegment(path)) FUZZ_CHECK(removed == path);
}

void CheckRelative(std::u16string_view base, std::u16string_view reference,
                   std::u16string_view target) {
  const std::u16string_view authority = base.substr(0, base.find_first_of(u"/?#", 7));
  const std::u16string_view base_rest = WithoutFragment(base.substr(authority.size()));
  const std::u16string_view base_path = base_rest.substr(0, base_rest.find(u'?'));
  FUZZ_CHECK(target.starts_with(authority));
  const std::u16string_view rest = target.substr(authority.size());
  if (reference.empty()) {
    FUZZ_CHECK(rest == base_rest);
    return;
  }
  if (reference.starts_with(u'?')) {
    FUZZ_CHECK(rest == std::u16string(base_path) + std::u16string(reference));
    return;
  }
  const std::u16string_view path = rest.substr(0, rest.find(u'?'));
  FUZZ_CHECK(!HasDotSegment(path));
  FUZZ_CHECK(QueryOf(rest) == QueryOf(reference));
  const std::u16string_view reference_path = PathOf(reference);
  std::u16string merged(reference_path);
  if (!reference_path.starts_with(u'/')) {
    const std::size_t slash = base_path.rfind(u'/');
    merged.insert(0, slash == std::u16string_view::npos ? std::u16string_view(u"/")
                                                        : base_path.substr(0, slash + 1));
  }
  FUZZ_CHECK(path == StackedSegments(merged));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string input = fuzz::WidenedBytes(fuzz::AsBytes(data, size));
  const std::size_t line_end = input.find(u'\n');
  const std::u16string base = line_end == std::u16string::npos
                                  ? std::u16string(kRfcBase)
                                  : u"http://a" + input.substr(0, line_end);
  const std::u16string_view reference = line_end == std::u16string::npos
                                            ? std::u16string_view(input)
                                            : std::u16string_view(input).substr(line_end + 1);

  const std::u16string target = http::Resolve(base, reference);
  const std::u16string_view bare = WithoutFragment(reference);
  FUZZ_CHECK(target.find(u'#') == std::u16string::npos);
  if (!http::SchemeOf(bare).empty()) {
    if (!HasDotSegment(PathOf(bare))) FUZZ_CHECK(target == bare);
  } else if (bare.starts_with(u"//")) {
    if (!HasDotSegment(PathOf(bare))) FUZZ_CHECK(target == u"http:" + std::u16string(bare));
  } else {
    CheckRelative(base, bare, target);
    FUZZ_CHECK(http::Resolve(target, u"") == target);
    FUZZ_CHECK(http::Resolve(kRfcBase, target) == target);
  }

  CheckRemoveDotSegments(PathOf(bare));
  CheckRemoveDotSegments(u"/" + std::u16string(bare));
  return 0;
}
