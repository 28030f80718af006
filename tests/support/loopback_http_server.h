#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: fixed responses by path, a few faulty
// behaviours, and a record of every request it got.
//
//   loopback::HttpServer server;                      // listening on an ephemeral port
//   server.Route("/alice", {.body = "<html>...</html>"});
//   server.Route("/old", {.status = 302, .location = "/alice"});
//   server.Route("/cut", {.body = "0123456789", .cut_body = true});
//   server.Route("/slow", {.body = "0123456789", .trickle_interval = 300ms});
//   server.Route("/silent", {.raw = "", .hold_open = true});
//   server.Route("/two", {.raw = "HTTP/1.1 200 OK\r\n...", .keep_serving = true});
//   fetch(server.Url("/alice"));                      // "http://127.0.0.1:PORT/alice"
//   EXPECT_EQ(server.RequestCount("/alice"), 1);
//
// It serves on its own thread, keeps connections alive, and stops and joins in its destructor.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace loopback {

// Every member has an initializer, so that designated initializers may leave any of them out.
struct Response {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";  // no header when empty
  std::string body{};
  std::string location{};  // a Location header when not empty
  bool cut_body = false;   // announces the whole body, sends half of it, closes the connection
  // Sends the body one byte at a time, one every trickle_interval, when it is not zero; the
  // status line and headers go at once.
  std::chrono::milliseconds trickle_interval{0};
  // The Content-Length header's value instead of the body's size; the connection stays open.
  std::optional<std::uint64_t> content_length_override{};
  // No Content-Length header: the body ends where the server closes the connection.
  bool close_delimited = false;
  // When set, these bytes alone are the response (a chunked body cut short, headers that stop
  // half-way): the connection then closes, or stays open and silent with hold_open.
  std::optional<std::string> raw{};
  // With raw: after it, nothing more is sent and the connection stays open until the server
  // stops; with an empty raw, a server that never answers.
  bool hold_open = false;
  // With raw: after it, the connection answers its next request as usual (raw that holds more
  // than one response).
  bool keep_serving = false;
  // With raw: sends it a line at a time, one line every raw_line_interval, when it is not zero.
  std::chrono::milliseconds raw_line_interval{0};
};

struct Request {
  std::string request_line;  // "GET /alice HTTP/1.1"
  std::string method;        // "GET"
  std::string target;        // "/alice?x=1", as sent
  std::string path;          // "/alice": the target without its query
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  int connection = 0;  // 1 for the first connection the server accepted, and so on

  // The value of the first header named name (case-insensitive); nothing when there is none.
  std::optional<std::string> Header(std::string_view name) const;
};

class HttpServer {
 public:
  // Answers a request that no route matches: a path that gets no response gets a 404.
  using Handler = std::function<std::optional<Response>(const Request&)>;

  // Throws std::runtime_error when it cannot listen.
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t Port() const;
  // "http://127.0.0.1:PORT" followed by path; host replaces 127.0.0.1 when given.
  std::string Url(std::string_view path, std::string_view host = "127.0.0.1") const;

  // The response for requests whose path is path; replaces an earlier route for it.
  void Route(const std::string& path, Response response);
  // Called on the server's thread for paths without a route.
  void SetFallback(Handler handler);

  int RequestCount() const;
  int RequestCount(std::string_view path) const;
  int ConnectionCount() const;
  // Every request so far (the first 10000), oldest first.
  std::vector<Request> Requests() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A loopback port on which nothing listens (bound, then closed again).
std::uint16_t UnusedPort();

}  // namespace loopback
