/*
 * Runs an HTTP server for tests on one background thread, on which State::Run polls a wake-up
 * socket, the listener and the open connections. Received bytes gather in a connection's input;
 * Serve parses them into requests, Answer picks a route, the fallback or a 404, and the reply goes
 * to the output buffer or is metered out by Trickle before Transmit sends it. Connections belong
 * to Run alone and need no lock, while routes, counts and recorded requests are shared with the
 * calling threads under State::mutex. The sockets must be ready before the thread starts, and the
 * thread must have ended before they are closed.
 */
#include "tests/support/loopback_http_server.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace loopback {
namespace {

// Accept closes a connection beyond this number at once, without a reply.
constexpr std::size_t kMaxConnections = 64;
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxRequestBodyBytes = 1024 * 1024;
// Limits only the stored requests; the counters go on past it.
constexpr std::size_t kMaxRecordedRequests = 10000;
constexpr std::size_t kReadBytes = 16 * 1024;
constexpr int kListenBacklog = 64;

// ---------------------------------------------------------------------------------------------
// The few places where Winsock and POSIX sockets differ

#ifdef _WIN32
using NativeSocket = SOCKET;
const NativeSocket kNoSocket = INVALID_SOCKET;
constexpr int kShutWrite = SD_SEND;
constexpr int kSendFlags = 0;
using IoLength = int;  // what recv and send take and return

// Call it straight after the failed socket call, since a later call may overwrite the code.
int LastSocketError() { return WSAGetLastError(); }
bool Interrupted(int error) { return error == WSAEINTR; }
bool WouldBlock(int error) { return error == WSAEWOULDBLOCK; }
void CloseSocket(NativeSocket s) { ::closesocket(s); }
int Poll(pollfd* fds, std::size_t count, int timeout_ms) {
  return ::WSAPoll(fds, static_cast<ULONG>(count), timeout_ms);
}

// Winsock starts once per process and stays up until it ends.
void StartSockets() {
  // The static keeps the result of the one WSAStartup call, so after a failure each later call
  // throws as well.
  static const int started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) {
    throw std::runtime_error("loopback server: WSAStartup: " +
                             std::system_category().message(started));
  }
}

// A TCP or UDP socket that child processes do not inherit.
NativeSocket NewSocket(int type) {
  StartSockets();
  return ::WSASocketW(AF_INET, type, 0, nullptr, 0,
                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

bool SetNonBlocking(NativeSocket s) {
  u_long on = 1;
  return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

// Gives the accepted socket the two properties that the POSIX version gets from accept4 flags. A
// socket that cannot be made non-blocking is closed and reported as kNoSocket, because a blocking
// recv would stall the whole server thread.
NativeSocket AcceptNonBlocking(NativeSocket listener) {
  const NativeSocket s = ::accept(listener, nullptr, nullptr);
  if (s == kNoSocket) return s;
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  if (!SetNonBlocking(s)) {
    CloseSocket(s);
    return kNoSocket;
  }
  return s;
}
#else
using NativeSocket = int;
constexpr NativeSocket kNoSocket = -1;
constexpr int kShutWrite = SHUT_WR;
// Without this flag, sending to a peer that has closed could raise SIGPIPE and end the test
// process; with it, send fails and Transmit marks the connection dead.
constexpr int kSendFlags = MSG_NOSIGNAL;
using IoLength = std::size_t;

int LastSocketError() { return errno; }
bool Interrupted(int error) { return error == EINTR; }
// POSIX allows the two codes to be different values, so both are checked.
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
void CloseSocket(NativeSocket s) { ::close(s); }
int Poll(pollfd* fds, std::size_t count, int timeout_ms) { return ::poll(fds, count, timeout_ms); }

NativeSocket NewSocket(int type) { return ::socket(AF_INET, type | SOCK_CLOEXEC, 0); }

bool SetNonBlocking(NativeSocket s) {
  // The current flags are read first so that setting O_NONBLOCK keeps the others.
  const int flags = ::fcntl(s, F_GETFL);
  return flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}

NativeSocket AcceptNonBlocking(NativeSocket listener) {
  return ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}
#endif

[[noreturn]] void ThrowSocketError(const std::string& what) {
  // Read before the message is built and before unwinding closes a socket, as either may change
  // the error code.
  const int error = LastSocketError();
  throw std::runtime_error("loopback server: " + what + ": " +
                           std::system_category().message(error));
}

// Folds ASCII letters only, whatever the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

// Looks for a substring, not a whole list element, so "keep-alive" is found in "Keep-Alive,
// Upgrade".
bool ContainsIgnoreCase(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (EqualsIgnoreCase(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

std::string_view Trim(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  // For blank text, substr with npos as its start would throw.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

struct Reason {
  int status;
  std::string_view text;
};

constexpr std::array<Reason, 14> kReasons{{
    {200, "OK"},
    {201, "Created"},
    {204, "No Content"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {404, "Not Found"},
    {413, "Content Too Large"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
}};

std::string_view ReasonPhrase(int status) {
  for (const Reason& reason : kReasons) {
    if (reason.status == status) return reason.text;
  }
  // Gives a status outside the table a valid status line all the same, such as "HTTP/1.1 418
  // Status".
  return "Status";
}

// Whether the server sends the body of response a byte at a time.
bool Trickles(const Response& response) { return response.trickle_interval.count() > 0; }

// The response's bytes: status line, headers, and the body or, for cut_body, its first half;
// no body for one that trickles.
std::string Serialize(const Response& response, bool head_only, bool close) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " ";
  out += ReasonPhrase(response.status);
  out += "\r\n";
  if (!response.content_type.empty()) out += "Content-Type: " + response.content_type + "\r\n";
  if (!response.location.empty()) out += "Location: " + response.location + "\r\n";
  // The length is that of the whole body even when less follows: with cut_body a 10-byte body is
  // announced as 10 and 5 bytes are sent. HEAD and trickled replies announce it too.
  if (!response.close_delimited) {
    out += "Content-Length: " +
           std::to_string(response.content_length_override.value_or(response.body.size())) + "\r\n";
  }
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  if (!head_only && !Trickles(response)) {
    out += response.cut_body ? std::string_view(response.body).substr(0, response.body.size() / 2)
                             : std::string_view(response.body);
  }
  return out;
}

Response PlainResponse(int status, std::string body) {
  return Response{.status = status, .content_type = "text/plain", .body = std::move(body)};
}

// What a connection's buffered bytes hold.
struct Parsed {
  // A default Parsed is kIncomplete, so returning Parsed{} means "wait for more bytes".
  enum class Kind { kIncomplete, kRequest, kBad } kind = Kind::kIncomplete;
  Request request;
  std::size_t consumed = 0;  // bytes of the request, body included
  int error_status = 0;      // for kBad
};

Parsed Bad(int status) {
  Parsed parsed;
  parsed.kind = Parsed::Kind::kBad;
  parsed.error_status = status;
  return parsed;
}

// Keeps nothing between calls: Serve passes the whole buffer again after more bytes arrive, until
// one request is complete. Bytes behind that request are left for the next call. For "GET /a?x=1
// HTTP/1.1" and an empty line, end is 19 and consumed is 23.
Parsed ParseRequest(std::string_view in) {
  constexpr std::string_view kHeaderEnd = "\r\n\r\n";
  const std::size_t end = in.find(kHeaderEnd);
  if (end == std::string_view::npos) {
    return in.size() > kMaxHeaderBytes ? Bad(431) : Parsed{};
  }
  Parsed parsed;
  Request& request = parsed.request;
  // Leaves out the line break of the last header, so the searches below return npos on the last
  // line and take the rest.
  std::string_view head = in.substr(0, end);
  const std::size_t line_end = head.find("\r\n");
  request.request_line = std::string(head.substr(0, line_end));
  const std::string_view line = request.request_line;
  const std::size_t first_space = line.find(' ');
  const std::size_t last_space = line.rfind(' ');
  // Two separate spaces are needed. In "GET /a?x=1 HTTP/1.1" they are at 3 and 10, which gives the
  // target "/a?x=1" and the path "/a"; "GET /a" has one space and gets a 400.
  if (first_space == std::string_view::npos || first_space == last_space) return Bad(400);
  request.method = std::string(line.substr(0, first_space));
  request.target = std::string(line.substr(first_space + 1, last_space - first_space - 1));
  request.path = request.target.substr(0, request.target.find('?'));
  if (!line.substr(last_space + 1).starts_with("HTTP/1.")) return Bad(400);

  std::size_t body_bytes = 0;
  head.remove_prefix(line_end == std::string_view::npos ? head.size() : line_end + 2);
  while (!head.empty()) {
    const std::size_t next = head.find("\r\n");
    const std::string_view field = head.substr(0, next);
    head.remove_prefix(next == std::string_view::npos ? head.size() : next + 2);
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) return Bad(400);
    std::string name(Trim(field.substr(0, colon)));
    std::string value(Trim(field.substr(colon + 1)));
    // Bodies are measured by Content-Length alone, so a request that uses a transfer coding is
    // refused, not misread.
    if (EqualsIgnoreCase(name, "Transfer-Encoding")) return Bad(501);
    if (EqualsIgnoreCase(name, "Content-Length")) {
      const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), body_bytes);
      // from_chars fails on an empty value, a sign or an overflow; the pointer check also refuses
      // trailing characters, as in "12abc".
      if (ec != std::errc() || ptr != value.data() + value.size()) return Bad(400);
      if (body_bytes > kMaxRequestBodyBytes) return Bad(413);
    }
    request.headers.emplace_back(std::move(name), std::move(value));
  }
  const std::size_t total = end + kHeaderEnd.size() + body_bytes;
  // The body has not fully arrived, so the parsed headers are dropped and parsed again on the next
  // call.
  if (in.size() < total) return Parsed{};
  parsed.kind = Parsed::Kind::kRequest;
  parsed.consumed = total;
  return parsed;
}

// HTTP/1.0 closes unless the client asks to keep the connection; other versions keep it unless the
// client asks to close.
bool KeepsAlive(const Request& request) {
  const std::optional<std::string> connection = request.Header("Connection");
  if (request.request_line.ends_with("HTTP/1.0")) {
    return connection && ContainsIgnoreCase(*connection, "keep-alive");
  }
  return !(connection && ContainsIgnoreCase(*connection, "close"));
}

// The state of one client, used on the server thread only. It does not own fd: entries move about
// in Run's vector, and Run closes the socket when it drops the entry. A connection that the server
// ends goes from closing to write_shut, and is dead once the peer has closed too.
struct Connection {
  NativeSocket fd = kNoSocket;
  int number = 0;
  std::string in;
  std::string out;
  bool closing = false;     // no more requests: close once out is sent
  bool write_shut = false;  // out sent and our side shut; waiting for the peer to close
  bool dead = false;
  bool silent = false;         // sends nothing more and reads no more requests, but stays open
  std::string trickle;         // body bytes still to send, one at a time
  bool trickle_lines = false;  // ... or raw bytes, one line at a time
  std::chrono::milliseconds trickle_interval{0};
  std::chrono::steady_clock::time_point next_trickle{};
};

// Owns a socket while BindLoopback sets it up, so that a throw closes it; release hands it to the
// caller.
class Socket {
 public:
  explicit Socket(NativeSocket fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ != kNoSocket) CloseSocket(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  NativeSocket get() const { return fd_; }
  NativeSocket release() { return std::exchange(fd_, kNoSocket); }

 private:
  NativeSocket fd_;
};

sockaddr_in LoopbackAddress(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// A socket of type (SOCK_STREAM or SOCK_DGRAM) bound to 127.0.0.1 on an ephemeral port, and
// that port.
std::pair<NativeSocket, std::uint16_t> BindLoopback(int type, bool non_blocking) {
  Socket socket_fd(NewSocket(type));
  if (socket_fd.get() == kNoSocket) ThrowSocketError("socket");
  if (non_blocking && !SetNonBlocking(socket_fd.get())) ThrowSocketError("non-blocking mode");
  // Port 0 lets the system choose a free port, which getsockname then reads back.
  sockaddr_in address = LoopbackAddress(0);
  if (::bind(socket_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ThrowSocketError("bind 127.0.0.1");
  }
  socklen_t length = sizeof address;
  if (::getsockname(socket_fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ThrowSocketError("getsockname");
  }
  return {socket_fd.release(), ntohs(address.sin_port)};
}

}  // namespace

std::optional<std::string> Request::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoreCase(key, name)) return value;
  }
  return std::nullopt;
}

struct HttpServer::State {
  NativeSocket listen_fd = kNoSocket;
  // A UDP socket on 127.0.0.1 that the destructor sends one datagram to, to end the loop: the
  // same on every system, where Winsock has no eventfd or pipe to poll.
  NativeSocket wake_fd = kNoSocket;
  std::uint16_t wake_port = 0;
  std::uint16_t port = 0;
  std::binary_semaphore stopped{0};  // released when Run returns
  std::thread thread;

  mutable std::mutex mutex;  // guards everything below
  std::map<std::string, Response, std::less<>> routes;
  Handler fallback;
  int request_count = 0;
  std::map<std::string, int, std::less<>> path_counts;
  int connection_count = 0;
  std::vector<Request> requests;

  // Runs after ~HttpServer has joined the thread, or when the constructor throws half-way; the
  // checks then skip a socket that was not yet created.
  ~State() {
    if (listen_fd != kNoSocket) CloseSocket(listen_fd);
    if (wake_fd != kNoSocket) CloseSocket(wake_fd);
  }

  // Records request and finds its response.
  Response Answer(const Request& request) {
    // The fallback is copied under the lock and called after it is released, so a handler may call
    // the server's own methods, such as RequestCount, without a deadlock.
    Handler handler;
    {
      const std::lock_guard lock(mutex);
      ++request_count;
      // Counts by path without the query, so "/a?x=1" adds to "/a", whether or not a route
      // matches.
      ++path_counts[request.path];
      if (requests.size() < kMaxRecordedRequests) requests.push_back(request);
      if (const auto route = routes.find(request.path); route != routes.end()) {
        // Returns a copy made under the lock, so a later Route call cannot change a response in
        // use.
        return route->second;
      }
      handler = fallback;
    }
    if (handler) {
      if (std::optional<Response> response = handler(request)) return *std::move(response);
    }
    return PlainResponse(404, "not found\n");
  }

  // Answers every complete request that c has buffered.
  void Serve(Connection& c) {
    // A body still trickling stops the loop, since the next reply would otherwise overtake it. Run
    // calls Serve again when the last piece has been taken.
    while (!c.closing && !c.silent && c.trickle.empty()) {
      Parsed parsed = ParseRequest(c.in);
      if (parsed.kind == Parsed::Kind::kIncomplete) return;
      if (parsed.kind == Parsed::Kind::kBad) {
        c.out += Serialize(PlainResponse(parsed.error_status, "bad request\n"), false, true);
        // After a malformed request there is no telling where the next one starts, so the
        // connection ends with this reply.
        c.closing = true;
        return;
      }
      c.in.erase(0, parsed.consumed);
      parsed.request.connection = c.number;
      const Response response = Answer(parsed.request);
      if (response.raw) {
        if (response.raw_line_interval.count() > 0) {
          c.trickle = *response.raw;
          c.trickle_interval = response.raw_line_interval;
          c.trickle_lines = true;
          // The first raw line is due at once, whereas a trickled body waits one interval after
          // its headers.
          c.next_trickle = std::chrono::steady_clock::now();
        } else {
          c.out += *response.raw;
        }
        c.silent = response.hold_open;
        // hold_open wins over keep_serving: the connection turns silent, and closing stays false
        // so that Transmit does not shut it down.
        c.closing = !response.hold_open && !response.keep_serving;
        continue;
      }
      c.closing = response.cut_body || response.close_delimited || !KeepsAlive(parsed.request);
      const bool head_only = parsed.request.method == "HEAD";
      c.out += Serialize(response, head_only, c.closing);
      // HEAD replies and empty bodies have nothing to trickle; their headers are the whole reply.
      if (Trickles(response) && !head_only && !response.body.empty()) {
        c.trickle = response.body;
        c.trickle_interval = response.trickle_interval;
        c.next_trickle = std::chrono::steady_clock::now() + c.trickle_interval;
      }
    }
  }

  // Moves the next trickled byte to c's output once its time has come; serves the requests
  // that waited behind the trickled body once it is all sent.
  static void Trickle(Connection& c, std::chrono::steady_clock::time_point now) {
    // Waiting for an empty output buffer sends the headers first and keeps a slow reader from
    // getting several pieces in one.
    if (c.trickle.empty() || !c.out.empty() || now < c.next_trickle) return;
    // For a body newline is 0, so count is 1 byte. For lines, "ab\ncd" gives 3 bytes and then, as
    // no newline is left, the remaining 2.
    const std::size_t newline = c.trickle_lines ? c.trickle.find('\n') : 0;
    const std::size_t count = newline == std::string::npos ? c.trickle.size() : newline + 1;
    c.out += c.trickle.substr(0, count);
    c.trickle.erase(0, count);
    // Resets the mode so that a later body on this connection goes out by bytes again.
    if (c.trickle.empty()) c.trickle_lines = false;
    // Counted from now, not from the time the piece was due, so a delay does not cause a burst
    // afterwards.
    c.next_trickle = now + c.trickle_interval;
  }

  // How long poll may wait: until the next trickled byte is due, or for ever (-1).
  static int PollTimeout(const std::vector<Connection>& connections,
                         std::chrono::steady_clock::time_point now) {
    int timeout = -1;
    for (const Connection& c : connections) {
      if (c.trickle.empty()) continue;
      // Rounds up: with 0.4 ms left the wait is 1 ms, where rounding down would give 0 and make
      // the loop spin until the piece is due. An overdue piece gives 0.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(c.next_trickle - now);
      const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
      timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    return timeout;
  }

  // Reads until the socket would block, then lets Serve handle all that has gathered, which may be
  // part of a request or several.
  void Receive(Connection& c) {
    std::array<char, kReadBytes> buffer;
    for (;;) {
      const auto n = ::recv(c.fd, buffer.data(), static_cast<IoLength>(buffer.size()), 0);
      if (n > 0) {
        // Input on a closing connection is read but dropped; it must still be drained for the loop
        // to reach the peer's close.
        if (!c.closing) c.in.append(buffer.data(), static_cast<std::size_t>(n));
        continue;
      }
      const int error = n < 0 ? LastSocketError() : 0;
      if (n < 0 && Interrupted(error)) continue;
      if (n < 0 && WouldBlock(error)) break;
      c.dead = true;  // the peer closed, or the connection failed
      return;
    }
    Serve(c);
  }

  // Sends as much as the socket takes. What is left stays in out, which makes Run poll for POLLOUT
  // and try again.
  void Transmit(Connection& c) {
    while (!c.out.empty()) {
      const auto n = ::send(c.fd, c.out.data(), static_cast<IoLength>(c.out.size()), kSendFlags);
      if (n > 0) {
        c.out.erase(0, static_cast<std::size_t>(n));
        continue;
      }
      const int error = n < 0 ? LastSocketError() : 0;
      if (n < 0 && Interrupted(error)) continue;
      if (n < 0 && WouldBlock(error)) return;
      c.dead = true;
      return;
    }
    if (c.closing && !c.write_shut && c.trickle.empty()) {
      // Shuts only our side, so that what was sent still arrives; the peer closes the rest.
      ::shutdown(c.fd, kShutWrite);
      c.write_shut = true;
    }
  }

  void Accept(std::vector<Connection>& connections) {
    for (;;) {
      const NativeSocket fd = AcceptNonBlocking(listen_fd);
      // Ends the round both when no connection is waiting and when accepting fails.
      if (fd == kNoSocket) return;
      if (connections.size() >= kMaxConnections) {
        CloseSocket(fd);
        continue;
      }
      Connection c;
      c.fd = fd;
      {
        // Only the counter needs the lock, since ConnectionCount reads it from other threads; the
        // connections vector is Run's own.
        const std::lock_guard lock(mutex);
        c.number = ++connection_count;
      }
      connections.push_back(std::move(c));
    }
  }

  void Run() {
    std::vector<Connection> connections;
    std::vector<pollfd> polled;
    for (;;) {
      // Rebuilt on each round, because connections come and go: entry 0 is the wake-up socket,
      // entry 1 the listener, and the connections follow from 2.
      polled.clear();
      polled.push_back({wake_fd, POLLIN, 0});
      polled.push_back({listen_fd, POLLIN, 0});
      for (const Connection& c : connections) {
        // POLLOUT is asked for only with output pending; an idle socket is nearly always writable,
        // and poll would return at once each time.
        const short events = c.out.empty() ? POLLIN : static_cast<short>(POLLIN | POLLOUT);
        polled.push_back({c.fd, events, 0});
      }
      if (Poll(polled.data(), polled.size(),
               PollTimeout(connections, std::chrono::steady_clock::now())) < 0) {
        if (Interrupted(LastSocketError())) continue;
        break;
      }
      if (polled[0].revents != 0) break;
      // Connections first: polled[2 + i] belongs to connections[i] only until Accept adds more.
      for (std::size_t i = 0; i < connections.size(); ++i) {
        Connection& c = connections[i];
        const short revents = polled[2 + i].revents;
        if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) Receive(c);
        if (!c.dead) {
          const bool trickling = !c.trickle.empty();
          Trickle(c, std::chrono::steady_clock::now());
          // Requests behind a trickled body may already be in c.in, in which case no further
          // POLLIN would announce them, so they are served here.
          if (trickling && c.trickle.empty()) Serve(c);
        }
        // Tried without a look at POLLOUT, so that a reply just produced leaves in this round; a
        // full socket merely reports that it would block.
        if (!c.dead) Transmit(c);
      }
      // Removal waits until the loop above is done, as erasing earlier would shift connections
      // against their polled entries.
      std::erase_if(connections, [](const Connection& c) {
        if (c.dead) CloseSocket(c.fd);
        return c.dead;
      });
      if ((polled[1].revents & POLLIN) != 0) Accept(connections);
    }
    for (const Connection& c : connections) CloseSocket(c.fd);
    // Tells the destructor, which repeats its datagram until then, that the loop is over.
    stopped.release();
  }
};

HttpServer::HttpServer() : state_(std::make_unique<State>()) {
  const auto [fd, port] = BindLoopback(SOCK_STREAM, true);
  // Each socket is stored in the state before the next step that can throw, so that ~State closes
  // it.
  state_->listen_fd = fd;
  state_->port = port;
  if (::listen(fd, kListenBacklog) != 0) ThrowSocketError("listen");
  const auto [wake_fd, wake_port] = BindLoopback(SOCK_DGRAM, true);
  state_->wake_fd = wake_fd;
  state_->wake_port = wake_port;
  // Started last, since Run reads the sockets without a lock. The raw pointer stays valid because
  // the destructor joins the thread before the state is freed.
  state_->thread = std::thread([state = state_.get()] { state->Run(); });
}

HttpServer::~HttpServer() {
  // A datagram to itself on the loopback interface; sent again should it be lost.
  const sockaddr_in wake = LoopbackAddress(state_->wake_port);
  const char byte = 1;
  // Each round waits up to 100 ms for Run to finish. A fallback handler that is still running
  // holds this up until it returns.
  do {
    ::sendto(state_->wake_fd, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&wake), sizeof wake);
  } while (!state_->stopped.try_acquire_for(std::chrono::milliseconds(100)));
  state_->thread.join();
}

std::uint16_t HttpServer::Port() const { return state_->port; }

std::string HttpServer::Url(std::string_view path, std::string_view host) const {
  std::string url = "http://";
  url += host;
  url += ':';
  url += std::to_string(state_->port);
  url += path;
  return url;
}

// May be called while the server runs; it applies to requests answered from then on.
void HttpServer::Route(const std::string& path, Response response) {
  const std::lock_guard lock(state_->mutex);
  state_->routes.insert_or_assign(path, std::move(response));
}

// Answer calls a copy, so the earlier handler may still be running when this returns; what it
// refers to must live on until then.
void HttpServer::SetFallback(Handler handler) {
  const std::lock_guard lock(state_->mutex);
  state_->fallback = std::move(handler);
}

// Includes requests answered with a 404, but not malformed ones, which are refused before Answer.
int HttpServer::RequestCount() const {
  const std::lock_guard lock(state_->mutex);
  return state_->request_count;
}

// Give the path without a query, as it is counted; a path that was not requested gives 0.
int HttpServer::RequestCount(std::string_view path) const {
  const std::lock_guard lock(state_->mutex);
  const auto found = state_->path_counts.find(path);
  return found == state_->path_counts.end() ? 0 : found->second;
}

int HttpServer::ConnectionCount() const {
  const std::lock_guard lock(state_->mutex);
  return state_->connection_count;
}

// Returns a copy, which later requests do not change.
std::vector<Request> HttpServer::Requests() const {
  const std::lock_guard lock(state_->mutex);
  return state_->requests;
}

// The socket is bound but never listens. Nothing reserves the port after the return, so use it
// soon.
std::uint16_t UnusedPort() {
  const auto [fd, port] = BindLoopback(SOCK_STREAM, false);
  CloseSocket(fd);
  return port;
}

}  // namespace loopback
