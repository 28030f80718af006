#include <curl/curl.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/codepage.h"
#include "platform/http_client.h"

namespace platform {
namespace {

constexpr long kConnectTimeoutSeconds = 60;
constexpr long kStallBytesPerSecond = 1;  // below this rate for kStallSeconds: stalled
constexpr long kStallSeconds = 30;
constexpr long kMaxRedirects = 10;
constexpr const char* kAllowedProtocols = "http,https";

// ---------------------------------------------------------------------------------------------
// Text helpers

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string_view s) {
  std::string lower(s);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return AsciiLower(c); });
  return lower;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AsciiLower(a) == AsciiLower(b);
}

std::string_view TrimSpaces(std::string_view s) {
  constexpr std::string_view kSpaces = " \t";
  const std::size_t first = s.find_first_not_of(kSpaces);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpaces) - first + 1);
}

// text as UTF-8; nothing when it holds an unpaired surrogate or a NUL, which no URL holds.
std::optional<std::string> StrictUtf8(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == 0) return std::nullopt;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
  }
  return EncodeText(text, "UTF-8");
}

// url as it can stand in a message, whatever it holds.
std::string Printable(std::u16string_view url) { return EncodeText(url, "UTF-8"); }

// ---------------------------------------------------------------------------------------------
// Charset of a response

// The value of the charset parameter of a Content-Type header, quotes removed; empty when there
// is none.
std::string_view CharsetParameter(std::string_view content_type) {
  std::size_t semicolon = content_type.find(';');
  while (semicolon != std::string_view::npos) {
    content_type.remove_prefix(semicolon + 1);
    semicolon = content_type.find(';');
    const std::string_view parameter = TrimSpaces(content_type.substr(0, semicolon));
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (!EqualsIgnoreCase(TrimSpaces(parameter.substr(0, equals)), "charset")) continue;
    std::string_view value = TrimSpaces(parameter.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return {};
}

struct CharsetAlias {
  std::string_view name;   // as a server writes it, lower case
  std::string_view iconv;  // as iconv knows it
};

// Japanese charsets are read in their Windows forms, which hold the vendor characters.
constexpr std::array<CharsetAlias, 10> kCharsetAliases{{
    {"shift_jis", "CP932"},
    {"shift-jis", "CP932"},
    {"sjis", "CP932"},
    {"windows-31j", "CP932"},
    {"cp932", "CP932"},
    {"x-sjis", "CP932"},
    {"euc-jp", "EUC-JP-MS"},
    {"x-euc-jp", "EUC-JP-MS"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
}};

constexpr std::string_view kDefaultCharset = "UTF-8";

// A charset name that can go to iconv as it stands: letters, digits and a few marks, so that
// no "//" option can ride along.
bool PlainCharsetName(std::string_view name) {
  return !name.empty() && name.size() <= 40 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':';
  });
}

bool IconvKnows(const std::string& name) {
  const iconv_t cd = ::iconv_open("UTF-16LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  ::iconv_close(cd);
  return true;
}

// The iconv name of the charset that a Content-Type header gives; UTF-8 when it gives none or
// one that iconv does not know.
std::string ResponseCharset(std::string_view content_type) {
  const std::string charset = AsciiLower(CharsetParameter(content_type));
  for (const CharsetAlias& alias : kCharsetAliases) {
    if (charset == alias.name) return std::string(alias.iconv);
  }
  if (PlainCharsetName(charset) && IconvKnows(charset)) return charset;
  return std::string(kDefaultCharset);
}

// ---------------------------------------------------------------------------------------------
// libcurl

void StartCurl() {
  // Static initialisation runs once, even with several threads.
  static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (started != CURLE_OK) {
    throw std::runtime_error(std::string("cannot create the HTTP client: ") +
                             curl_easy_strerror(started));
  }
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct UrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlStringDeleter {
  void operator()(char* s) const { curl_free(s); }
};

template <typename T>
void SetOption(CURL* handle, CURLoption option, T value) {
  const CURLcode rc = curl_easy_setopt(handle, option, value);
  if (rc != CURLE_OK) {
    throw std::runtime_error(std::string("cannot set up the HTTP client: ") +
                             curl_easy_strerror(rc));
  }
}

// Why url is not one that the client fetches; empty when it is one.
std::string UrlProblem(const std::string& url) {
  const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return "out of memory";
  const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) return curl_url_strerror(rc);
  char* raw = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return "no scheme";
  const std::unique_ptr<char, CurlStringDeleter> scheme(raw);
  const std::string lower = AsciiLower(scheme.get());
  if (lower != "http" && lower != "https") return "scheme " + lower + " is not http or https";
  raw = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return "no host";
  curl_free(raw);
  return {};
}

// An HTTP method: a token of ASCII letters, upper case.
std::optional<std::string> MethodName(std::u16string_view method) {
  if (method.empty()) return std::nullopt;
  std::string name;
  for (const char16_t c : method) {
    if (c >= u'a' && c <= u'z') {
      name += static_cast<char>(c - u'a' + 'A');
    } else if (c >= u'A' && c <= u'Z') {
      name += static_cast<char>(c);
    } else {
      return std::nullopt;
    }
  }
  return name;
}

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* body) {
  try {
    static_cast<std::string*>(body)->append(data, size * count);
  } catch (...) {  // an exception must not cross libcurl; 0 makes it report a write error
    return 0;
  }
  return size * count;
}

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient() {
    StartCurl();
    handle_.reset(curl_easy_init());
    if (!handle_) throw std::runtime_error("cannot create the HTTP client: curl_easy_init failed");
    CURL* h = handle_.get();
    error_[0] = '\0';
    SetOption(h, CURLOPT_ERRORBUFFER, error_.data());
    SetOption(h, CURLOPT_NOSIGNAL, 1L);
    SetOption(h, CURLOPT_WRITEFUNCTION, &AppendBody);
    SetOption(h, CURLOPT_WRITEDATA, static_cast<void*>(&body_));
    SetOption(h, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    SetOption(h, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    SetOption(h, CURLOPT_FOLLOWLOCATION, 1L);
    SetOption(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    SetOption(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    SetOption(h, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
    SetOption(h, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    // The program reads no environment: proxy variables do not redirect its requests.
    SetOption(h, CURLOPT_PROXY, "");
  }

  void Open(std::u16string_view method, std::u16string_view url) override {
    opened_ = false;
    body_.clear();
    content_type_.clear();
    const std::optional<std::string> utf8 = StrictUtf8(url);
    if (!utf8) throw std::runtime_error("cannot open " + Printable(url) + ": not a valid URL");
    if (const std::string problem = UrlProblem(*utf8); !problem.empty()) {
      throw std::runtime_error("cannot open " + *utf8 + ": " + problem);
    }
    const std::optional<std::string> name = MethodName(method);
    if (!name) {
      throw std::runtime_error("cannot open " + *utf8 + ": invalid method " + Printable(method));
    }
    url_ = *utf8;
    method_ = *name;
    CURL* h = handle_.get();
    SetOption(h, CURLOPT_URL, url_.c_str());
    SetOption(h, CURLOPT_HTTPGET, 1L);
    SetOption(h, CURLOPT_NOBODY, method_ == "HEAD" ? 1L : 0L);
    const bool plain = method_ == "GET" || method_ == "HEAD";
    SetOption(h, CURLOPT_CUSTOMREQUEST, plain ? nullptr : method_.c_str());
    opened_ = true;
  }

  void Send() override {
    if (!opened_) throw std::runtime_error("cannot send an HTTP request that is not open");
    body_.clear();
    content_type_.clear();
    error_[0] = '\0';
    const CURLcode rc = curl_easy_perform(handle_.get());
    if (rc != CURLE_OK) {
      body_.clear();
      throw std::runtime_error("cannot fetch " + url_ + ": " +
                               (error_[0] != '\0' ? error_.data() : curl_easy_strerror(rc)));
    }
    char* content_type = nullptr;
    if (curl_easy_getinfo(handle_.get(), CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK &&
        content_type != nullptr) {
      content_type_ = content_type;
    }
  }

  std::u16string ResponseText() const override {
    return DecodeText(body_, ResponseCharset(content_type_), InvalidBytes::kReplace);
  }

 private:
  std::unique_ptr<CURL, EasyDeleter> handle_;
  std::array<char, CURL_ERROR_SIZE> error_{};
  std::string url_;
  std::string method_;
  std::string body_;
  std::string content_type_;
  bool opened_ = false;
};

}  // namespace

std::unique_ptr<HttpClient> CreateHttpClient() { return std::make_unique<CurlHttpClient>(); }

}  // namespace platform
