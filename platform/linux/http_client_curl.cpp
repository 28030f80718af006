// The HTTP transport over libcurl: one easy handle for the client's life, so that libcurl keeps
// the connection alive between requests. libcurl's own redirects, size limits and speed checks
// are off: the client (platform/http/client.cpp) decides those.

#include <curl/curl.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/http/transport.h"
#include "platform/linux/descriptors.h"

namespace platform::http {
namespace {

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
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

template <typename T>
void SetOption(CURL* handle, CURLoption option, T value) {
  const CURLcode rc = curl_easy_setopt(handle, option, value);
  if (rc != CURLE_OK) {
    throw std::runtime_error(std::string("cannot set up the HTTP client: ") +
                             curl_easy_strerror(rc));
  }
}

// The exchange under way, as libcurl's callbacks see it.
struct Call {
  Receiver* receiver = nullptr;
  bool connected = false;
  bool stopped = false;        // the receiver stopped it
  bool out_of_memory = false;  // the receiver could not hold what came
  bool in_headers = true;      // the blank line after the headers has not come
};

// Calls f, which hands bytes to the receiver; an exception must not cross libcurl.
template <typename F>
bool Hand(Call& call, F&& f) {
  try {
    if (f()) return true;
  } catch (const std::bad_alloc&) {
    call.out_of_memory = true;
  }
  call.stopped = true;
  return false;
}

// Called once a connection is there, before the request goes out.
int MarkConnected(void* user, char*, char*, int, int) {
  auto& call = *static_cast<Call*>(user);
  call.connected = true;
  call.receiver->Connected();
  return CURL_PREREQFUNC_OK;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& call = *static_cast<Call*>(user);
  const std::string_view bytes(data, size * count);
  call.in_headers = bytes != "\r\n" && bytes != "\n";
  return Hand(call, [&] { return call.receiver->Header(bytes); }) ? bytes.size() : 0;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& call = *static_cast<Call*>(user);
  const std::string_view bytes(data, size * count);
  return Hand(call, [&] { return call.receiver->Body(bytes); }) ? bytes.size() : 0;
}

// Called by libcurl while a transfer runs, also when nothing arrives; non-zero stops it.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& call = *static_cast<Call*>(user);
  if (!call.connected) return 0;  // the connect time-out watches the connect
  return Hand(call, [&] { return call.receiver->MayWait() != 0; }) ? 0 : 1;
}

// What libcurl's result code, and the system's errno behind it, say happened.
Outcome OutcomeOf(CURLcode rc, long os_errno, const char* text, const Call& call) {
  const bool connected = call.connected;
  const auto failed = [&](Failure failure) {
    return Outcome{Ending::kFailed, failure, text, connected};
  };
  switch (rc) {
    case CURLE_OK:
      return {Ending::kComplete, Failure::kOther, {}, connected};
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      return {Ending::kClosed, Failure::kOther, {}, connected};
    case CURLE_OPERATION_TIMEDOUT:
      return {Ending::kTimedOut, Failure::kOther, {}, connected};
    case CURLE_COULDNT_RESOLVE_HOST:
      return failed(Failure::kNameNotResolved);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return failed(Failure::kCertificate);
    case CURLE_OUT_OF_MEMORY:
      // libcurl reports a header line longer than it holds (100 KiB) as out of memory.
      return failed(call.in_headers ? Failure::kHeaderBlockTooLong : Failure::kOutOfMemory);
    case CURLE_WEIRD_SERVER_REPLY:
      // libcurl checks a Content-Length line before the header callback sees it.
      if (std::string_view(text).starts_with("Invalid Content-Length")) {
        return failed(Failure::kInvalidContentLength);
      }
      return failed(Failure::kOther);
    default:
      break;
  }
  // libcurl keeps no errno for a socket or pipe that it could not have.
  if (os_errno == EMFILE || os_errno == ENFILE || posix::OutOfDescriptors()) {
    return failed(Failure::kTooManyOpenFiles);
  }
  if (os_errno == ECONNREFUSED) return failed(Failure::kRefused);
  if (os_errno == ECONNRESET || os_errno == EPIPE) return failed(Failure::kReset);
  return failed(Failure::kOther);
}

class CurlTransport final : public Transport {
 public:
  // libcurl keeps pointers to the error buffer and the call: the transport stays where it is.
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  CurlTransport() {
    StartCurl();
    handle_.reset(curl_easy_init());
    if (!handle_) throw std::runtime_error("cannot create the HTTP client: curl_easy_init failed");
    CURL* h = handle_.get();
    SetOption(h, CURLOPT_ERRORBUFFER, error_.data());
    SetOption(h, CURLOPT_NOSIGNAL, 1L);
    SetOption(h, CURLOPT_WRITEFUNCTION, &OnBody);
    SetOption(h, CURLOPT_WRITEDATA, static_cast<void*>(&call_));
    SetOption(h, CURLOPT_HEADERFUNCTION, &OnHeader);
    SetOption(h, CURLOPT_HEADERDATA, static_cast<void*>(&call_));
    SetOption(h, CURLOPT_PREREQFUNCTION, &MarkConnected);
    SetOption(h, CURLOPT_PREREQDATA, static_cast<void*>(&call_));
    SetOption(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    SetOption(h, CURLOPT_XFERINFODATA, static_cast<void*>(&call_));
    SetOption(h, CURLOPT_NOPROGRESS, 0L);
    SetOption(h, CURLOPT_PROTOCOLS_STR, "http,https");
    SetOption(h, CURLOPT_FOLLOWLOCATION, 0L);
    SetOption(h, CURLOPT_HTTPGET, 1L);
    // The path as the URL gives it, dot segments included, as WinHTTP sends it.
    SetOption(h, CURLOPT_PATH_AS_IS, 1L);
    // A loopback name connects to the loopback address; any other name goes to the resolver.
    loopback_.reset(curl_slist_append(nullptr, "::127.0.0.1:"));
    if (!loopback_) throw std::runtime_error("cannot create the HTTP client: out of memory");
    // The program reads no environment: proxy variables do not redirect its requests, and no
    // .netrc gives them credentials.
    SetOption(h, CURLOPT_PROXY, "");
    SetOption(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    // The trusted authorities are libcurl's built-in ones, named here so that nothing else
    // (SSL_CERT_FILE, SSL_CERT_DIR) stands in for them.
    SetBuiltInPath(h, CURLINFO_CAINFO, CURLOPT_CAINFO);
    SetBuiltInPath(h, CURLINFO_CAPATH, CURLOPT_CAPATH);
    url_.reset(curl_url());
    if (!url_) throw std::runtime_error("cannot create the HTTP client: out of memory");
  }

  Outcome Exchange(const Hop& hop, const Timeouts& timeouts, Receiver& receiver) override {
    CURL* h = handle_.get();
    SetUrl(hop);
    SetOption(h, CURLOPT_CONNECT_TO, hop.loopback ? loopback_.get() : nullptr);
    SetOption(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect));
    SetOption(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.total));
    call_ = Call{.receiver = &receiver};
    error_[0] = '\0';
    const CURLcode rc = curl_easy_perform(h);
    if (call_.out_of_memory) throw std::bad_alloc();
    if (call_.stopped) return {Ending::kStopped, Failure::kOther, {}, call_.connected};
    long os_errno = 0;
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
    return OutcomeOf(rc, os_errno, error_[0] != '\0' ? error_.data() : curl_easy_strerror(rc),
                     call_);
  }

 private:
  // Points libcurl at the hop's URL. A plain one goes in taken apart, which spares libcurl
  // parsing it again; curl_url_set would lower-case percent triplets, so a target with any other
  // character (or a part that libcurl refuses) goes in as text, exactly as given.
  void SetUrl(const Hop& hop) {
    CURL* h = handle_.get();
    if (SetParts(hop)) {
      SetOption(h, CURLOPT_CURLU, url_.get());
      return;
    }
    SetOption(h, CURLOPT_CURLU, static_cast<CURLU*>(nullptr));
    const std::string address = hop.Address();
    SetOption(h, CURLOPT_URL, address.c_str());
  }

  bool SetParts(const Hop& hop) {
    constexpr std::string_view kPlain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~!$&'()*+,;=:@/?";
    if (hop.target.find_first_not_of(kPlain) != std::string::npos ||
        hop.host.find('%') != std::string::npos) {
      return false;
    }
    const std::size_t query = hop.target.find('?');
    const std::string path = hop.target.substr(0, query);
    const std::string port = std::to_string(hop.port);
    CURLU* u = url_.get();
    return curl_url_set(u, CURLUPART_SCHEME, hop.secure ? "https" : "http", 0) == CURLUE_OK &&
           curl_url_set(u, CURLUPART_HOST, hop.host.c_str(), 0) == CURLUE_OK &&
           curl_url_set(u, CURLUPART_PORT, port.c_str(), 0) == CURLUE_OK &&
           curl_url_set(u, CURLUPART_PATH, path.c_str(), 0) == CURLUE_OK &&
           curl_url_set(u, CURLUPART_QUERY,
                        query == std::string::npos ? nullptr : hop.target.c_str() + query + 1,
                        0) == CURLUE_OK;
  }

  // Sets option to the path that libcurl was built with (info), when it has one.
  static void SetBuiltInPath(CURL* handle, CURLINFO info, CURLoption option) {
    char* path = nullptr;
    if (curl_easy_getinfo(handle, info, &path) == CURLE_OK && path != nullptr) {
      SetOption(handle, option, path);
    }
  }

  std::unique_ptr<CURL, EasyDeleter> handle_;
  std::unique_ptr<curl_slist, SlistDeleter> loopback_;
  std::unique_ptr<CURLU, UrlDeleter> url_;
  std::array<char, CURL_ERROR_SIZE> error_{};
  Call call_;
};

}  // namespace

std::unique_ptr<Transport> CreateTransport() { return std::make_unique<CurlTransport>(); }

}  // namespace platform::http
