// The libcurl client when the process has no file descriptor left: a socket that cannot be had,
// and a charset's conversion that cannot be opened, both say so.

#include <sys/resource.h>
#include <unistd.h>

#include <fcntl.h>
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "tests/support/failures.h"
#include "tests/support/http_test_limits.h"
#include "tests/support/loopback_http_server.h"

namespace {

std::u16string Wide(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Takes every file descriptor the process may still have, until it goes: the soft limit is
// lowered to just above the highest open one, and the free ones below it are taken.
class NoDescriptorsLeft {
 public:
  NoDescriptorsLeft() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    int highest = 0;
    for (int fd = 0; fd < 4096; ++fd) {
      if (::fcntl(fd, F_GETFD) != -1) highest = fd;
    }
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(highest + 1);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd; (fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0)) != -1;) taken_.push_back(fd);
  }
  ~NoDescriptorsLeft() {
    for (const int fd : taken_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  NoDescriptorsLeft(const NoDescriptorsLeft&) = delete;
  NoDescriptorsLeft& operator=(const NoDescriptorsLeft&) = delete;

 private:
  rlimit saved_{};
  std::vector<int> taken_;
};

TEST(HttpClientDescriptorsTest, NoDescriptorLeftIsTooManyOpenFiles) {
  loopback::HttpServer server;
  loopback::HttpServer other;
  server.Route("/latin2", {.content_type = "text/html; charset=ISO-8859-2", .body = "\xb1"});
  other.Route("/page", {.body = "here"});
  const std::unique_ptr<platform::HttpClient> client =
      platform::CreateHttpClient(test_support::kRoomyHttpLimits);
  client->Open(u"GET", Wide(server.Url("/latin2")));
  client->Send();  // the connection is there before the descriptors go
  const std::string other_url = other.Url("/page");
  // What fails is looked at once the descriptors are back: the sanitizers' own checks of an
  // exception's type need one.
  std::exception_ptr conversion;
  std::exception_ptr fetch;
  {
    const NoDescriptorsLeft none;
    try {
      client->ResponseText();
    } catch (...) {
      conversion = std::current_exception();
    }
    try {
      client->Open(u"GET", Wide(other_url));
      client->Send();
    } catch (...) {
      fetch = std::current_exception();
    }
  }
  ASSERT_TRUE(conversion && fetch) << "no exception";
  EXPECT_EQ(test_support::ErrorOf([&] { std::rethrow_exception(conversion); }),
            "cannot open a conversion for charset \"iso-8859-2\": too many open files");
  EXPECT_EQ(test_support::ErrorOf([&] { std::rethrow_exception(fetch); }),
            "cannot fetch " + other_url + ": too many open files");
}

}  // namespace
