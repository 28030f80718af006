// socket_client ADDRESS PORT HOST PATH...
//
// The floor of the whole-run benchmark's scenario (a): the same GET requests that refresh-icons
// makes, one after the other over one kept-alive connection to ADDRESS:PORT (an IPv4 literal),
// with nothing done to the responses but reading them whole. Each request names HOST in its Host
// header; each response must be a 200 with a Content-Length. Exits 1 with a message otherwise.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "socket_client: %s\n", what.c_str());
  std::exit(1);
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(std::string("send: ") + std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Bytes received and not yet taken by a response.
class Receiver {
 public:
  explicit Receiver(int fd) : fd_(fd) {}

  // Reads one response; returns its body's length.
  std::size_t ReadResponse(std::string_view path) {
    std::size_t header_end;
    while ((header_end = buffer_.find("\r\n\r\n")) == std::string::npos) Receive(path);
    const std::string_view head(buffer_.data(), header_end);
    if (!head.starts_with("HTTP/1.1 200")) {
      Fail(std::string(path) + ": " + std::string(head.substr(0, head.find('\r'))));
    }
    const std::size_t length = ContentLength(head, path);
    const std::size_t total = header_end + 4 + length;
    while (buffer_.size() < total) Receive(path);
    buffer_.erase(0, total);
    return length;
  }

 private:
  static std::size_t ContentLength(std::string_view head, std::string_view path) {
    constexpr std::string_view kName = "\r\ncontent-length:";
    for (std::size_t at = head.find("\r\n"); at != head.npos; at = head.find("\r\n", at + 2)) {
      const std::string_view line = head.substr(at, kName.size());
      bool same = line.size() == kName.size();
      for (std::size_t k = 0; same && k < kName.size(); ++k) {
        same = (line[k] | 0x20) == (kName[k] | 0x20);
      }
      if (same) return std::strtoull(head.data() + at + kName.size(), nullptr, 10);
    }
    Fail(std::string(path) + ": no Content-Length");
  }

  void Receive(std::string_view path) {
    char chunk[1 << 16];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) Fail(std::string(path) + ": connection closed");
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }

  int fd_;
  std::string buffer_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) Fail("usage: socket_client ADDRESS PORT HOST PATH...");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[2])));
  if (::inet_pton(AF_INET, argv[1], &address.sin_addr) != 1) Fail("not an IPv4 address");
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) Fail(std::string("socket: ") + std::strerror(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Fail(std::string("connect: ") + std::strerror(errno));
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const std::string host = argv[3];
  Receiver receiver(fd);
  std::size_t bytes = 0;
  for (int i = 4; i < argc; ++i) {
    const std::string_view path = argv[i];
    SendAll(fd, "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    bytes += receiver.ReadResponse(path);
  }
  ::close(fd);
  return bytes == 0 ? 1 : 0;
}
