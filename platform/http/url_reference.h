#pragma once
// URL references as redirects give them: a Location header is resolved against the URL that
// gave it, by the rules of RFC 3986 (section 5.2), for an http or https base. The text is
// UTF-16, as the client takes its URLs; only ASCII marks are read, so any other unit passes
// through unchanged.
//
// Example: Resolve(u"http://a/b/c/d;p?q", u"../g?y#s") gives u"http://a/b/g?y" (the fragment is
// of no use to a request, and is dropped).

#include <string>
#include <string_view>

namespace platform::http {

// The scheme of a URL reference (u"https" of u"https://a/b"); empty for a relative reference.
std::u16string_view SchemeOf(std::u16string_view reference);

// path with its "." and ".." segments removed: u"/a/b/c/./../../g" gives u"/a/g". A ".." above
// the root is dropped.
std::u16string RemoveDotSegments(std::u16string_view path);

// The URL that reference stands for, relative to base (an absolute http or https URL), without
// a fragment. An absolute reference is taken as it stands, without its fragment.
std::u16string Resolve(std::u16string_view base, std::u16string_view reference);

}  // namespace platform::http
