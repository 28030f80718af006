// The checks that the HTTP client makes before it sends anything (platform/http/request_checks.h),
// against references of the target's own. The input's bytes are the URL twice over: as UTF-16
// code units (pairs of bytes, surrogates of every kind included) and as UTF-8 bytes.
// - UrlUtf8 refuses exactly the text that holds a NUL or an unpaired surrogate, and else gives
//   the UTF-8 form of each code point;
// - RequestUrl writes each byte above 0x7F as "%XX" in upper case and leaves ASCII as it is;
// - IsLoopbackName holds exactly for "localhost" and the names under it, any case, with or
//   without one root dot, and of UTF-16 text exactly when it is ASCII and the narrow form holds;
// - IsAllowedScheme holds exactly for http and https, any case;
// - UrlTextProblem is empty only for a URL without a space or a control character whose scheme
//   (before the first ":") is http or https, and its refusal of a space or a control character
//   is "not a valid URL"; CheckMethod refuses every method but GET.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/http/request_checks.h"

namespace {

namespace http = platform::http;

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The UTF-8 form of text; nothing when it holds a NUL or an unpaired surrogate.
std::optional<std::string> ReferenceUtf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code == 0) return std::nullopt;
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      return std::nullopt;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

std::string ReferenceRequestUrl(std::string_view url) {
  std::string out;
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      char triplet[4];
      std::snprintf(triplet, sizeof triplet, "%%%02X", byte);
      out += triplet;
    }
  }
  return out;
}

bool ReferenceLoopback(std::string_view host) {
  std::string lower = Lower(host);
  if (!lower.empty() && lower.back() == '.') lower.pop_back();
  return lower == "localhost" || (lower.size() > 10 && lower.ends_with(".localhost"));
}

bool IsAscii(std::u16string_view text) {
  for (const char16_t c : text) {
    if (c > 0x7F) return false;
  }
  return true;
}

std::string Narrow(std::u16string_view ascii) { return std::string(ascii.begin(), ascii.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::AsBytes(data, size);
  const std::u16string units = fuzz::Utf16LeUnits(bytes);
  const std::u16string widened = fuzz::WidenedBytes(bytes);

  FUZZ_CHECK(http::UrlUtf8(units) == ReferenceUtf8(units));
  FUZZ_CHECK(http::RequestUrl(bytes) == ReferenceRequestUrl(bytes));

  FUZZ_CHECK(http::IsLoopbackName(bytes) == ReferenceLoopback(bytes));
  for (const std::u16string_view text :
       {std::u16string_view(units), std::u16string_view(widened)}) {
    FUZZ_CHECK(http::IsLoopbackName(text) == (IsAscii(text) && ReferenceLoopback(Narrow(text))));
  }
  const std::string lower = Lower(bytes);
  FUZZ_CHECK(http::IsAllowedScheme(bytes) == (lower == "http" || lower == "https"));

  for (const std::u16string_view url : {std::u16string_view(units), std::u16string_view(widened)}) {
    const std::string problem = http::UrlTextProblem(url);
    bool space_or_control = false;
    for (const char16_t c : url) space_or_control = space_or_control || c <= 0x20 || c == 0x7F;
    if (space_or_control) FUZZ_CHECK(problem == "not a valid URL");
    if (problem.empty()) {
      const std::size_t colon = url.find(u':');
      FUZZ_CHECK(!space_or_control && colon != std::u16string_view::npos);
      const std::u16string_view scheme = url.substr(0, colon);
      FUZZ_CHECK(IsAscii(scheme));
      const std::string name = Lower(Narrow(scheme));
      FUZZ_CHECK(name == "http" || name == "https");
    }
    bool refused = false;
    try {
      http::CheckMethod(url, "http://localhost/");
    } catch (const std::runtime_error&) {
      refused = true;
    }
    FUZZ_CHECK(refused == (url != u"GET"));
  }
  return 0;
}
