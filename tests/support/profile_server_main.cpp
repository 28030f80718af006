// profile-server DIR PORT_FILE
//
// Serves the files of DIR on 127.0.0.1: a request for /NAME gets the file DIR/NAME as
// "text/html; charset=utf-8", or a 404 when there is no such file. Listens on an ephemeral port,
// writes the port number (decimal, then a newline) to PORT_FILE once it listens, and runs until
// SIGTERM or SIGINT (on Windows: until it is ended).

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/support/loopback_http_server.h"

namespace {

// A file name that stays inside the served directory, on every system.
bool PlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::optional<loopback::Response> ServeFile(const std::filesystem::path& directory,
                                            const loopback::Request& request) {
  if (!request.path.starts_with('/')) return std::nullopt;
  const std::string name = request.path.substr(1);
  if (!PlainName(name)) return std::nullopt;
  const std::filesystem::path path = directory / name;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  loopback::Response response;
  response.content_type = "text/html; charset=utf-8";
  response.body.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return response;
}

// Writes the port beside port_file first and renames it into place, so that a reader never
// sees half a number.
void WritePort(const std::filesystem::path& port_file, std::uint16_t port) {
  const std::filesystem::path partial = port_file.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << port << '\n';
    if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
  }
  std::filesystem::rename(partial, port_file);
}

#ifdef _WIN32
// Nothing to prepare: the server runs until the process is ended.
class StopSignals {
 public:
  void Wait() const { ::Sleep(INFINITE); }
};
#else
// SIGTERM and SIGINT, blocked before the server's thread starts, so that only Wait takes them.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGINT);
    if (pthread_sigmask(SIG_BLOCK, &signals_, nullptr) != 0) {
      throw std::runtime_error("cannot block SIGTERM and SIGINT");
    }
  }
  void Wait() const {
    int signal_number = 0;
    sigwait(&signals_, &signal_number);
  }

 private:
  sigset_t signals_{};
};
#endif

int Serve(const std::filesystem::path& directory, const std::filesystem::path& port_file) {
  if (!std::filesystem::is_directory(directory)) {
    throw std::runtime_error(directory.string() + " is not a directory");
  }
  const StopSignals stop;
  loopback::HttpServer server;
  server.SetFallback(
      [directory](const loopback::Request& request) { return ServeFile(directory, request); });
  WritePort(port_file, server.Port());
  stop.Wait();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: profile-server DIR PORT_FILE\n";
    return 2;
  }
  try {
    return Serve(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "profile-server: " << e.what() << '\n';
    return 1;
  }
}
