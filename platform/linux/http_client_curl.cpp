#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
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
#include "platform/http/response.h"
#include "platform/http/url_reference.h"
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

// A URL as libcurl parses it: why the client does not fetch it, or its host.
struct ParsedUrl {
  std::string problem;  // empty for a URL that the client fetches
  std::string host;
};

// url, in the form that the client sends (http::RequestUrl), as libcurl parses it.
ParsedUrl ParseUrl(const std::string& url) {
  const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return {"out of memory", {}};
  const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) return {curl_url_strerror(rc), {}};
  char* raw = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return {"no scheme", {}};
  const std::unique_ptr<char, CurlStringDeleter> scheme(raw);
  if (!http::IsAllowedScheme(scheme.get())) return {http::SchemeRefusal(scheme.get()), {}};
  raw = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return {"no host", {}};
  const std::unique_ptr<char, CurlStringDeleter> host(raw);
  return {{}, host.get()};
}

// Why url (as the caller or a redirect gives it) is no URL that the client fetches, or the URL
// that it sends and the host that it connects to.
struct Hop {
  std::string problem;
  std::string request_url;  // http::RequestUrl of the URL
  bool loopback = false;    // a loopback name (http::IsLoopbackName), never looked up
};

Hop CheckHop(std::u16string_view url) {
  const std::optional<std::string> utf8 = http::UrlUtf8(url);
  if (!utf8) return {"not a valid URL", {}, false};
  if (std::string problem = http::UrlTextProblem(url); !problem.empty()) {
    return {std::move(problem), {}, false};
  }
  std::string request_url = http::RequestUrl(*utf8);
  ParsedUrl parsed = ParseUrl(request_url);
  if (!parsed.problem.empty()) return {std::move(parsed.problem), {}, false};
  return {{}, std::move(request_url), http::IsLoopbackName(parsed.host)};
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Where the body goes while it arrives, and why it stopped when the client stopped it.
struct BodySink {
  CURL* handle = nullptr;
  std::string body;
  std::size_t max_bytes = 0;
  bool over_limit = false;
  bool out_of_memory = false;  // the body could not be held
  // The stall watch: a request whose connection brings no header line and no body byte for
  // `stall` is stopped, as WinHTTP's receive time-outs stop it.
  bool connected = false;  // the request has a connection: a time-out since then is a stall
  std::chrono::steady_clock::time_point last_arrival{};
  std::chrono::milliseconds stall{0};
  bool stalled = false;
};

// Called once a connection is there, before the request goes out: the stall watch starts.
int MarkConnected(void* user, char* /*primary_ip*/, char* /*local_ip*/, int /*primary_port*/,
                  int /*local_port*/) {
  auto& sink = *static_cast<BodySink*>(user);
  sink.connected = true;
  sink.last_arrival = std::chrono::steady_clock::now();
  return CURL_PREREQFUNC_OK;
}

// Called for each header line of the response.
std::size_t NoteHeaderLine(char* /*data*/, std::size_t size, std::size_t count, void* user) {
  static_cast<BodySink*>(user)->last_arrival = std::chrono::steady_clock::now();
  return size * count;
}

// Called by libcurl while a transfer runs, also when nothing arrives; non-zero stops it.
int WatchStall(void* user, curl_off_t /*download_total*/, curl_off_t /*download_now*/,
               curl_off_t /*upload_total*/, curl_off_t /*upload_now*/) {
  auto& sink = *static_cast<BodySink*>(user);
  if (!sink.connected) return 0;
  sink.stalled = std::chrono::steady_clock::now() - sink.last_arrival >= sink.stall;
  return sink.stalled ? 1 : 0;
}

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<BodySink*>(user);
  const std::size_t bytes = size * count;
  sink.last_arrival = std::chrono::steady_clock::now();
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
  } catch (const std::bad_alloc&) {  // an exception must not cross libcurl; Fetch rethrows it
    sink.out_of_memory = true;
    return 0;
  } catch (...) {
    return 0;
  }
  return bytes;
}

class CurlHttpClient final : public HttpClient {
 public:
  // libcurl keeps pointers to the error buffer and the body: the client stays where it is.
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  explicit CurlHttpClient(const http::HttpLimits& limits)
      : limits_(limits), run_end_(http::RunEnd(limits)) {
    StartCurl();
    handle_.reset(curl_easy_init());
    if (!handle_) throw std::runtime_error("cannot create the HTTP client: curl_easy_init failed");
    CURL* h = handle_.get();
    sink_.handle = h;
    sink_.max_bytes = limits.max_body_bytes;
    sink_.stall = limits.stall;
    error_[0] = '\0';
    SetOption(h, CURLOPT_ERRORBUFFER, error_.data());
    SetOption(h, CURLOPT_NOSIGNAL, 1L);
    SetOption(h, CURLOPT_WRITEFUNCTION, &AppendBody);
    SetOption(h, CURLOPT_WRITEDATA, static_cast<void*>(&sink_));
    SetOption(h, CURLOPT_PREREQFUNCTION, &MarkConnected);
    SetOption(h, CURLOPT_PREREQDATA, static_cast<void*>(&sink_));
    SetOption(h, CURLOPT_HEADERFUNCTION, &NoteHeaderLine);
    SetOption(h, CURLOPT_HEADERDATA, static_cast<void*>(&sink_));
    SetOption(h, CURLOPT_XFERINFOFUNCTION, &WatchStall);
    SetOption(h, CURLOPT_XFERINFODATA, static_cast<void*>(&sink_));
    SetOption(h, CURLOPT_NOPROGRESS, 0L);
    SetOption(h, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    // Redirects are followed by Send, so that every hop goes through the same checks and the
    // same loopback rule.
    SetOption(h, CURLOPT_FOLLOWLOCATION, 0L);
    // The path as the URL gives it, dot segments included, as WinHTTP sends it.
    SetOption(h, CURLOPT_PATH_AS_IS, 1L);
    // A loopback name connects to the loopback address; any other name goes to the resolver.
    loopback_.reset(curl_slist_append(nullptr, "::127.0.0.1:"));
    if (!loopback_) throw std::runtime_error("cannot create the HTTP client: out of memory");
    SetOption(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    // Below the stall rate for the stall time also stops a transfer: one that trickles in too
    // slowly to be of use. libcurl takes the time in whole seconds, at least one.
    SetOption(h, CURLOPT_LOW_SPEED_LIMIT, limits.stall_bytes_per_second);
    SetOption(h, CURLOPT_LOW_SPEED_TIME,
              std::max(1L, static_cast<long>(
                               std::chrono::ceil<std::chrono::seconds>(limits.stall).count())));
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
    http::CheckMethod(method, *utf8);
    if (const Hop hop = CheckHop(url); !hop.problem.empty()) {
      throw std::runtime_error(http::OpenError(*utf8, hop.problem));
    }
    url_text_ = *utf8;
    url_ = url;
    opened_ = true;
  }

  void Send() override {
    if (!opened_) throw std::runtime_error("cannot send an HTTP request that is not open");
    std::string().swap(sink_.body);
    content_type_.clear();
    status_ = 0;
    try {
      const http::Deadline deadline(limits_, run_end_);
      std::u16string url = url_;
      for (int redirects = 0;; ++redirects) {
        const std::optional<std::u16string> location = Fetch(url, deadline);
        if (!location) return;
        if (redirects == http::kMaxRedirects)
          throw http::TransferError{http::RedirectLimitReason()};
        url = http::Resolve(url, *location);
      }
    } catch (const http::TransferError& e) {
      std::string().swap(sink_.body);
      content_type_.clear();
      status_ = 0;
      throw std::runtime_error(http::FetchError(url_text_, e.reason));
    }
  }

  std::u16string ResponseText() const override {
    return DecodeText(sink_.body, ResponseCharset(content_type_), InvalidBytes::kReplace);
  }

  int ResponseStatus() const override { return status_; }

 private:
  // Sets option to the path that libcurl was built with (info), when it has one.
  static void SetBuiltInPath(CURL* handle, CURLINFO info, CURLoption option) {
    char* path = nullptr;
    if (curl_easy_getinfo(handle, info, &path) == CURLE_OK && path != nullptr) {
      SetOption(handle, option, path);
    }
  }

  // One GET of url, its body read whole; the Location of a redirect, resolved by the caller,
  // else nothing.
  std::optional<std::u16string> Fetch(std::u16string_view url, const http::Deadline& deadline) {
    const Hop hop = CheckHop(url);
    if (!hop.problem.empty()) throw http::TransferError{http::RedirectRefusal(hop.problem)};
    CURL* h = handle_.get();
    SetOption(h, CURLOPT_URL, hop.request_url.c_str());
    SetOption(h, CURLOPT_HTTPGET, 1L);
    SetOption(h, CURLOPT_CONNECT_TO, hop.loopback ? loopback_.get() : nullptr);
    SetOption(h, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.Left()));
    std::string().swap(sink_.body);
    error_[0] = '\0';
    sink_.over_limit = false;
    sink_.out_of_memory = false;
    sink_.connected = false;
    sink_.stalled = false;
    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK && sink_.out_of_memory) throw std::bad_alloc();
    if (rc != CURLE_OK) throw http::TransferError{FailureReason(rc, deadline)};
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_header* location = nullptr;
    if (http::IsRedirect(static_cast<std::uint32_t>(status)) &&
        curl_easy_header(h, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK &&
        location != nullptr && location->value != nullptr) {
      return DecodeText(location->value, "UTF-8", InvalidBytes::kReplace);
    }
    char* content_type = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK &&
        content_type != nullptr) {
      content_type_ = content_type;
    }
    status_ = static_cast<int>(status);
    return std::nullopt;
  }

  // Why the transfer failed: the client's own limits in its own words, else libcurl's.
  std::string FailureReason(CURLcode rc, const http::Deadline& deadline) const {
    if (rc == CURLE_FILESIZE_EXCEEDED || (rc == CURLE_WRITE_ERROR && sink_.over_limit)) {
      return http::BodyLimitReason(limits_);
    }
    if (rc == CURLE_OPERATION_TIMEDOUT && deadline.Reached()) return deadline.Reason();
    if (rc == CURLE_ABORTED_BY_CALLBACK && sink_.stalled) return http::StallReason(limits_);
    if (rc == CURLE_OPERATION_TIMEDOUT && sink_.connected) return http::StallReason(limits_);
    return error_[0] != '\0' ? error_.data() : curl_easy_strerror(rc);
  }

  http::HttpLimits limits_;
  http::Deadline::Clock::time_point run_end_;  // of every request together
  std::unique_ptr<CURL, EasyDeleter> handle_;
  std::unique_ptr<curl_slist, SlistDeleter> loopback_;
  std::array<char, CURL_ERROR_SIZE> error_{};
  std::string url_text_;  // the URL as the caller gave it, in UTF-8
  std::u16string url_;
  BodySink sink_;
  std::string content_type_;
  int status_ = 0;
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
