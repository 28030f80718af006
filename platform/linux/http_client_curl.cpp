#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/http_client.h"

#include "platform/charset.h"
#include "platform/http/deadline.h"
#include "platform/http/failure.h"
#include "platform/http/request_checks.h"
#include "platform/text/content_type.h"

namespace platform {
namespace {

constexpr const char* kAllowedProtocols = "http,https";

// ---------------------------------------------------------------------------------------------
// libcurl

// Variables that libcurl, OpenSSL or the resolver would read and that would change what the
// client writes, whom it trusts or where its requests go. The program takes no configuration,
// so none of them may: SSLKEYLOGFILE makes libcurl write every TLS session's secrets to a file,
// CURL_SSL_BACKEND picks another TLS library, OPENSSL_CONF (and the directories it and its
// modules load from) loads engines, providers and protocol settings, SSL_CERT_FILE and
// SSL_CERT_DIR replace the trusted authorities, and LOCALDOMAIN, RES_OPTIONS and HOSTALIASES
// change what a host name resolves to. Proxy variables and .netrc are countered by options of
// the handle instead.
constexpr std::array<const char*, 11> kIgnoredEnvironment{{
    "SSLKEYLOGFILE",
    "CURL_SSL_BACKEND",
    "OPENSSL_CONF",
    "OPENSSL_CONF_INCLUDE",
    "OPENSSL_ENGINES",
    "OPENSSL_MODULES",
    "SSL_CERT_FILE",
    "SSL_CERT_DIR",
    "LOCALDOMAIN",
    "RES_OPTIONS",
    "HOSTALIASES",
}};

void StartCurl() {
  // Static initialisation runs once, even with several threads. libcurl and OpenSSL read most
  // of these variables once, when they start, so they go before curl_global_init. Removing
  // them changes the process's environment: the one place that does so is here, in the
  // platform layer, before the client's libraries have read it; nothing else in the program
  // reads them.
  static const CURLcode started = [] {
    for (const char* name : kIgnoredEnvironment) ::unsetenv(name);
    return curl_global_init(CURL_GLOBAL_DEFAULT);
  }();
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
  if (!http::IsAllowedScheme(scheme.get())) return http::SchemeRefusal(scheme.get());
  raw = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return "no host";
  curl_free(raw);
  return {};
}

// Where the body goes while it arrives, and why it stopped when the client stopped it.
struct BodySink {
  CURL* handle = nullptr;
  std::string body;
  std::size_t max_bytes = 0;
  bool over_limit = false;
};

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<BodySink*>(user);
  const std::size_t bytes = size * count;
  // 0 makes libcurl end the transfer with a write error; over_limit says why.
  if (bytes > sink.max_bytes - sink.body.size()) {
    sink.over_limit = true;
    return 0;
  }
  try {
    if (sink.body.empty()) {
      // Room for the announced body at once, so that it is held once and not grown by copies.
      curl_off_t length = -1;
      if (curl_easy_getinfo(sink.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
          length > 0 && static_cast<curl_off_t>(sink.max_bytes) >= length) {
        sink.body.reserve(static_cast<std::size_t>(length));
      }
    }
    sink.body.append(data, bytes);
  } catch (...) {  // an exception must not cross libcurl
    return 0;
  }
  return bytes;
}

class CurlHttpClient final : public HttpClient {
 public:
  // libcurl keeps pointers to the error buffer and the body: the client stays where it is.
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  explicit CurlHttpClient(const http::HttpLimits& limits) : limits_(limits) {
    StartCurl();
    handle_.reset(curl_easy_init());
    if (!handle_) throw std::runtime_error("cannot create the HTTP client: curl_easy_init failed");
    CURL* h = handle_.get();
    sink_.handle = h;
    sink_.max_bytes = limits.max_body_bytes;
    error_[0] = '\0';
    SetOption(h, CURLOPT_ERRORBUFFER, error_.data());
    SetOption(h, CURLOPT_NOSIGNAL, 1L);
    SetOption(h, CURLOPT_WRITEFUNCTION, &AppendBody);
    SetOption(h, CURLOPT_WRITEDATA, static_cast<void*>(&sink_));
    SetOption(h, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    SetOption(h, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    SetOption(h, CURLOPT_FOLLOWLOCATION, 1L);
    SetOption(h, CURLOPT_MAXREDIRS, static_cast<long>(http::kMaxRedirects));
    SetOption(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    SetOption(h, CURLOPT_LOW_SPEED_LIMIT, limits.stall_bytes_per_second);
    // libcurl takes the stall time in whole seconds, at least one.
    SetOption(h, CURLOPT_LOW_SPEED_TIME,
              std::max(1L, static_cast<long>(
                               std::chrono::ceil<std::chrono::seconds>(limits.stall).count())));
    SetOption(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.deadline.count()));
    // A body announced larger than the limit is refused before it is read; AppendBody counts
    // one that comes without its length.
    SetOption(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
    // The program reads no environment: proxy variables do not redirect its requests, and no
    // .netrc gives them credentials.
    SetOption(h, CURLOPT_PROXY, "");
    SetOption(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    // The trusted authorities are libcurl's built-in ones, named here so that nothing else
    // (SSL_CERT_FILE, SSL_CERT_DIR) stands in for them.
    SetBuiltInPath(h, CURLINFO_CAINFO, CURLOPT_CAINFO);
    SetBuiltInPath(h, CURLINFO_CAPATH, CURLOPT_CAPATH);
  }

  void Open(std::u16string_view method, std::u16string_view url) override {
    opened_ = false;
    // Forgets the last body, and the memory it took.
    std::string().swap(sink_.body);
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

  void Send() override {
    if (!opened_) throw std::runtime_error("cannot send an HTTP request that is not open");
    std::string().swap(sink_.body);
    content_type_.clear();
    error_[0] = '\0';
    sink_.over_limit = false;
    const http::Deadline deadline(limits_);
    const CURLcode rc = curl_easy_perform(handle_.get());
    if (rc != CURLE_OK) {
      std::string().swap(sink_.body);
      throw std::runtime_error(http::FetchError(url_, FailureReason(rc, deadline.Reached())));
    }
    char* content_type = nullptr;
    if (curl_easy_getinfo(handle_.get(), CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK &&
        content_type != nullptr) {
      content_type_ = content_type;
    }
  }

  std::u16string ResponseText() const override {
    return DecodeText(sink_.body, ResponseCharset(content_type_), InvalidBytes::kReplace);
  }

 private:
  // Sets option to the path that libcurl was built with (info), when it has one.
  static void SetBuiltInPath(CURL* handle, CURLINFO info, CURLoption option) {
    char* path = nullptr;
    if (curl_easy_getinfo(handle, info, &path) == CURLE_OK && path != nullptr) {
      SetOption(handle, option, path);
    }
  }

  // Why the transfer failed: the client's own limits in its own words, else libcurl's.
  std::string FailureReason(CURLcode rc, bool late) const {
    if (rc == CURLE_FILESIZE_EXCEEDED || (rc == CURLE_WRITE_ERROR && sink_.over_limit)) {
      return http::BodyLimitReason(limits_);
    }
    if (rc == CURLE_OPERATION_TIMEDOUT && late) return http::DeadlineReason(limits_);
    return error_[0] != '\0' ? error_.data() : curl_easy_strerror(rc);
  }

  http::HttpLimits limits_;
  std::unique_ptr<CURL, EasyDeleter> handle_;
  std::array<char, CURL_ERROR_SIZE> error_{};
  std::string url_;
  BodySink sink_;
  std::string content_type_;
  bool opened_ = false;
};

// The client stays where it was made: libcurl keeps pointers to its error buffer and body.
static_assert(!std::is_copy_constructible_v<CurlHttpClient> &&
              !std::is_move_constructible_v<CurlHttpClient>);

}  // namespace

std::unique_ptr<HttpClient> CreateHttpClient(const http::HttpLimits& limits) {
  return std::make_unique<CurlHttpClient>(limits);
}

}  // namespace platform
