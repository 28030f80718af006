/*
 * Builds the absolute URL of a redirect by cutting views out of base and reference and joining
 * them. Resolve settles the cases in order, from a full URL down to a relative path; only a
 * reference with a path of its own goes through RemoveDotSegments. The view that SchemeOf returns
 * points into the caller's text.
 */
#include "platform/http/url_reference.h"

namespace platform::http {

std::u16string_view SchemeOf(std::u16string_view reference) {
  for (std::size_t i = 0; i < reference.size(); ++i) {
    const char16_t c = reference[i];
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (c == u':') return i == 0 ? std::u16string_view() : reference.substr(0, i);
    // A slash or question mark before the first colon ends the search, so a/b:c has no scheme.
    if (!letter && (i == 0 || !((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'))) {
      return {};
    }
  }
  return {};
}

std::u16string RemoveDotSegments(std::u16string_view path) {
  std::u16string out;
  while (!path.empty()) {
    if (path.starts_with(u"../")) {
      path.remove_prefix(3);
    } else if (path.starts_with(u"./")) {
      path.remove_prefix(2);
    } else if (path.starts_with(u"/./")) {
      path.remove_prefix(2);
    } else if (path == u"/.") {
      path = u"/";
    } else if (path.starts_with(u"/../") || path == u"/..") {
      // The slash after the dots stays to start the next segment; a final /.. leaves one too, so
      // /a/b/.. gives /a/.
      path = path.size() == 3 ? std::u16string_view(u"/") : path.substr(3);
      const std::size_t slash = out.rfind(u'/');
      out.erase(slash == std::u16string::npos ? 0 : slash);
    } else if (path == u"." || path == u"..") {
      path = {};
    } else {
      // Searching from 1 keeps a leading slash with its segment: /a/b gives /a, then /b.
      const std::size_t next = path.find(u'/', 1);
      out.append(path.substr(0, next));
      path.remove_prefix(next == std::u16string_view::npos ? path.size() : next);
    }
  }
  return out;
}

std::u16string Resolve(std::u16string_view base, std::u16string_view reference) {
  reference = reference.substr(0, reference.find(u'#'));
  if (!SchemeOf(reference).empty()) return std::u16string(reference);
  const std::size_t scheme_end = base.find(u':');
  const std::u16string_view scheme = base.substr(0, scheme_end + 1);  // "http:"
  if (reference.starts_with(u"//")) return std::u16string(scheme) + std::u16string(reference);
  // The 3 skips "://", whose slashes would otherwise end the authority.
  const std::size_t authority_end = base.find_first_of(u"/?#", scheme_end + 3);
  const std::u16string_view authority = base.substr(0, authority_end);  // "http://host:port"
  std::u16string_view base_rest = authority_end == std::u16string_view::npos
                                      ? std::u16string_view()
                                      : base.substr(authority_end);
  // The fragment goes first, since a question mark inside it starts no query.
  base_rest = base_rest.substr(0, base_rest.find(u'#'));
  const std::u16string_view base_path = base_rest.substr(0, base_rest.find(u'?'));
  if (reference.empty()) return std::u16string(authority) + std::u16string(base_rest);
  if (reference.starts_with(u'?')) {
    return std::u16string(authority) + std::u16string(base_path) + std::u16string(reference);
  }
  const std::size_t query = reference.find(u'?');
  // Only the path loses its dot segments: g?x=/../y keeps its query as written.
  const std::u16string_view path = reference.substr(0, query);
  const std::u16string_view rest =
      query == std::u16string_view::npos ? std::u16string_view() : reference.substr(query);
  std::u16string merged;
  if (path.starts_with(u'/')) {
    merged = path;
  } else {
    const std::size_t slash = base_path.rfind(u'/');
    // The last segment of the base gives way: /b/c/d with g makes /b/c/g. A base without a path
    // gives /g.
    merged = slash == std::u16string_view::npos ? std::u16string(u"/")
                                                : std::u16string(base_path.substr(0, slash + 1));
    merged += path;
  }
  return std::u16string(authority) + RemoveDotSegments(merged) + std::u16string(rest);
}

}  // namespace platform::http
