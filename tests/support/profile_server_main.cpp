// profile-server DIR PORT_FILE
//
// Serves the files of DIR on 127.0.0.1: a request for /NAME gets the file DIR/NAME as
// "text/html; charset=utf-8", or a 404 when there is no such file. Listens on an ephemeral port,
// writes the port number (decimal, then a newline) to PORT_FILE once it listens, and runs until
// SIGTERM or SIGINT.

#include <signal.h>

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

// A file name that stays inside the served directory.
bool PlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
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

int Serve(const std::filesystem::path& directory, const std::filesystem::path& port_file) {
  if (!std::filesystem::is_directory(directory)) {
    throw std::runtime_error(directory.string() + " is not a directory");
  }
  // Blocked before the server's thread starts, so that only sigwait below takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  if (pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr) != 0) {
    throw std::runtime_error("cannot block SIGTERM and SIGINT");
  }
  loopback::HttpServer server;
  server.SetFallback(
      [directory](const loopback::Request& request) { return ServeFile(directory, request); });
  WritePort(port_file, server.Port());
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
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
