#pragma once
// What the system's HTTP client sends by itself: the program adds no request header of its own.

#include <string>
#include <utility>
#include <vector>

namespace test_support {

// The request headers, name and value, that the HTTP client of this system sends besides Host.
inline std::vector<std::pair<std::string, std::string>> HttpClientOwnHeaders() {
#ifdef _WIN32
  return {{"Connection", "Keep-Alive"}};  // WinHTTP, without a user agent
#else
  return {{"Accept", "*/*"}};  // libcurl
#endif
}

}  // namespace test_support
