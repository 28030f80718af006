// Uses the installed codec through its installed header and package.

#include <url_encode/url_encode.h>

#include <cstdio>
#include <string>

// The consumer sets no standard; url_encode::url_encode brings its own to its users.
static_assert(__cplusplus >= 202002L, "url_encode::url_encode does not carry C++20");

namespace {

bool Check(const char* what, const std::u16string& got, const std::u16string& want) {
  if (got == want) return true;
  std::fprintf(stderr, "%s: unexpected result\n", what);
  return false;
}

}  // namespace

int main() {
  bool ok = Check("UrlEncodeUTF8", modUrlEncode::UrlEncodeUTF8(u"a b/"), u"a+b%2F");
  ok = Check("UrlEncodeSJIS", modUrlEncode::UrlEncodeSJIS(u"abc \u3042"), u"abc+%82%A0") && ok;
  if (ok) std::puts("installed url_encode works");
  return ok ? 0 : 1;
}
