// The libcurl client against a TLS server on 127.0.0.1 (openssl s_server with a self-signed
// certificate made for the test), with the environment variables set that would make libcurl
// or OpenSSL write the session's secrets or trust another authority. The client reads none of
// them. WinHTTP reads no environment variables, so this test is for Linux alone.
//
// libcurl and OpenSSL read these variables once, when the first client starts: they are set in
// main, before any test runs.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_client.h"
#include "tests/support/failures.h"
#include "tests/support/http_test_limits.h"
#include "tests/support/loopback_http_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What main prepared: the files the variables name, and the server's port.
struct TlsSetup {
  fs::path dir;
  fs::path key_log;
  fs::path certificate;
  std::uint16_t port = 0;
  pid_t server = -1;
};

TlsSetup& Prepared() {
  static TlsSetup setup;
  return setup;
}

// Runs argv with standard input, output and error on the null device; its process id.
pid_t Spawn(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

int Run(const std::vector<std::string>& arguments) {
  const pid_t pid = Spawn(arguments);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Listening(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// A self-signed certificate for localhost, and a TLS server with it on 127.0.0.1.
void StartServer(TlsSetup& setup) {
  const std::string key = (setup.dir / "key.pem").string();
  setup.certificate = setup.dir / "certificate.pem";
  if (Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
           "-nodes", "-days", "2", "-subj", "/CN=localhost", "-addext",
           "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", key, "-out",
           setup.certificate.string()}) != 0) {
    throw std::runtime_error("openssl req failed: is the openssl package installed?");
  }
  setup.port = loopback::UnusedPort();
  setup.server = Spawn({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(setup.port),
                        "-cert", setup.certificate.string(), "-key", key, "-www", "-quiet"});
  for (int attempt = 0; attempt < 100 && !Listening(setup.port); ++attempt) {
    std::this_thread::sleep_for(50ms);
  }
  if (!Listening(setup.port)) throw std::runtime_error("openssl s_server did not start");
}

TEST(HttpClientTlsTest, WritesNoKeyLogAndTrustsNoAuthorityFromTheEnvironment) {
  const TlsSetup& setup = Prepared();
  const std::string url = "https://localhost:" + std::to_string(setup.port) + "/";
  const std::unique_ptr<platform::HttpClient> client =
      platform::CreateHttpClient(test_support::kRoomyHttpLimits);
  client->Open(u"GET", std::u16string(url.begin(), url.end()));
  // The certificate is self-signed: SSL_CERT_FILE and SSL_CERT_DIR name it, and still it is
  // refused. The handshake got as far as the server's certificate, which is past the point
  // where the session's first secrets are logged.
  const std::string message = test_support::ErrorOf([&] { client->Send(); });
  EXPECT_TRUE(message.starts_with("cannot fetch " + url + ": ")) << message;
  EXPECT_NE(message.find("certificate"), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(setup.key_log)) << "the session's secrets went to " << setup.key_log;
  EXPECT_EQ(std::getenv("SSLKEYLOGFILE"), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  TlsSetup& setup = Prepared();
  std::string dir_template = (fs::temp_directory_path() / "refresh-tls-XXXXXX").string();
  if (::mkdtemp(dir_template.data()) == nullptr) return 1;
  setup.dir = dir_template;
  setup.key_log = setup.dir / "keys.log";
  int result = 1;
  try {
    StartServer(setup);
    const fs::path authorities = setup.dir / "authorities";
    fs::create_directory(authorities);
    fs::copy_file(setup.certificate, authorities / "certificate.pem");
    Run({"openssl", "rehash", authorities.string()});
    ::setenv("SSLKEYLOGFILE", setup.key_log.c_str(), 1);
    ::setenv("SSL_CERT_FILE", setup.certificate.c_str(), 1);
    ::setenv("SSL_CERT_DIR", authorities.c_str(), 1);
    result = RUN_ALL_TESTS();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  if (setup.server > 0) {
    ::kill(setup.server, SIGTERM);
    ::waitpid(setup.server, nullptr, 0);
  }
  std::error_code ignored;
  fs::remove_all(setup.dir, ignored);
  return result;
}
