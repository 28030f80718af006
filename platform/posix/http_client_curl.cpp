/*
 * Fetches http and https URLs with libcurl behind the HttpClient interface. One easy handle is
 * configured at construction and reused: Open checks a URL and stores it, Send performs the
 * transfer, and ResponseText decodes what arrived. The body and its content type are shared state,
 * filled by Send and emptied by the next Open or Send. Failures reach the caller as
 * std::runtime_error.
 */
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http_client.h"

#include "platform/charset.h"
#include "platform/http_common.h"

namespace platform {
namespace {

// Used for both the first URL and redirect targets; the latter never pass through UrlProblem.
constexpr const char* kAllowedProtocols = "http,https";

// ---------------------------------------------------------------------------------------------
// libcurl

void StartCurl() {
  // Static initialisation runs once, even with several threads.
  static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
  // A failed start is remembered, not retried: each later call throws again with the same code.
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

// curl_easy_setopt is variadic and converts nothing, so T must be exactly the type that the option
// expects: numeric options need a long, hence 1L and not 1.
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
  // curl_url_get allocates each part that it returns, and the caller must release it with
  // curl_free.
  char* raw = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return "no scheme";
  const std::unique_ptr<char, CurlStringDeleter> scheme(raw);
  if (!http::IsAllowedScheme(scheme.get())) {
    return "scheme " + std::string(scheme.get()) + " is not http or https";
  }
  raw = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return "no host";
  curl_free(raw);
  return {};
}

// libcurl calls this once per piece of the body, so the pieces add up in the string. Any result
// other than size * count aborts the transfer.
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
  // libcurl keeps pointers to the error buffer and the body: the client stays where it is.
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  CurlHttpClient() {
    StartCurl();
    handle_.reset(curl_easy_init());
    if (!handle_) throw std::runtime_error("cannot create the HTTP client: curl_easy_init failed");
    CURL* h = handle_.get();
    error_[0] = '\0';
    SetOption(h, CURLOPT_ERRORBUFFER, error_.data());
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process.
    SetOption(h, CURLOPT_NOSIGNAL, 1L);
    SetOption(h, CURLOPT_WRITEFUNCTION, &AppendBody);
    SetOption(h, CURLOPT_WRITEDATA, static_cast<void*>(&body_));
    SetOption(h, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    SetOption(h, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    SetOption(h, CURLOPT_FOLLOWLOCATION, 1L);
    SetOption(h, CURLOPT_MAXREDIRS, static_cast<long>(http::kMaxRedirects));
    SetOption(h, CURLOPT_CONNECTTIMEOUT, http::kConnectTimeoutSeconds);
    // Together these two abort a transfer that stays below the rate for the given time. No limit
    // on total time is set, so a long download that keeps moving may finish.
    SetOption(h, CURLOPT_LOW_SPEED_LIMIT, http::kStallBytesPerSecond);
    SetOption(h, CURLOPT_LOW_SPEED_TIME, http::kStallSeconds);
    // The program reads no environment: proxy variables do not redirect its requests.
    SetOption(h, CURLOPT_PROXY, "");
  }

  void Open(std::u16string_view method, std::u16string_view url) override {
    // Cleared first, so that an Open that throws leaves nothing to send, not even the previous
    // URL.
    opened_ = false;
    body_.clear();
    content_type_.clear();
    const std::optional<std::string> utf8 = http::UrlUtf8(url);
    if (!utf8) throw std::runtime_error(http::OpenError(ToUtf8(url), "not a valid URL"));
    if (const std::string problem = UrlProblem(*utf8); !problem.empty()) {
      throw std::runtime_error(http::OpenError(*utf8, problem));
    }
    http::CheckMethod(method, *utf8);
    url_ = *utf8;
    CURL* h = handle_.get();
    SetOption(h, CURLOPT_URL, url_.c_str());
    SetOption(h, CURLOPT_HTTPGET, 1L);
    opened_ = true;
  }

  // May be repeated after one Open, each time fetching anew. An HTTP error status such as 404 does
  // not throw, since libcurl counts that transfer as complete; its body is kept like any other.
  void Send() override {
    if (!opened_) throw std::runtime_error("cannot send an HTTP request that is not open");
    body_.clear();
    content_type_.clear();
    // Emptied so that a message from an earlier transfer cannot be reported for this one.
    error_[0] = '\0';
    const CURLcode rc = curl_easy_perform(handle_.get());
    if (rc != CURLE_OK) {
      // Drops the part that arrived before the failure, so that ResponseText cannot return a
      // truncated body.
      body_.clear();
      throw std::runtime_error(
          http::FetchError(url_, error_[0] != '\0' ? error_.data() : curl_easy_strerror(rc)));
    }
    char* content_type = nullptr;
    if (curl_easy_getinfo(handle_.get(), CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK &&
        content_type != nullptr) {
      // Copied because the string belongs to the handle. Without the header the pointer is null
      // and content_type_ stays empty.
      content_type_ = content_type;
    }
  }

  std::u16string ResponseText() const override {
    return DecodeText(body_, http::ResponseCharset(content_type_), InvalidBytes::kReplace);
  }

 private:
  std::unique_ptr<CURL, EasyDeleter> handle_;
  std::array<char, CURL_ERROR_SIZE> error_{};
  std::string url_;
  std::string body_;
  std::string content_type_;
  bool opened_ = false;
};

}  // namespace

std::unique_ptr<HttpClient> CreateHttpClient() { return std::make_unique<CurlHttpClient>(); }

}  // namespace platform
