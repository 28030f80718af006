#pragma once
// Limits for the tests of the HTTP client: roomy ones, which no test server meets unless it
// means to, tight ones, which a test meets within a second or a few KiB, and a short stall time.

#include <chrono>
#include <cstddef>

#include "platform/http/limits.h"

namespace test_support {

inline constexpr platform::http::HttpLimits kRoomyHttpLimits{
    .connect = std::chrono::seconds(60),
    .stall_bytes_per_second = 1,
    .stall = std::chrono::seconds(30),
    .deadline = std::chrono::seconds(120),
    .max_body_bytes = std::size_t{32} * 1024 * 1024,
};

inline constexpr platform::http::HttpLimits kTightHttpLimits{
    .connect = std::chrono::seconds(5),
    .stall_bytes_per_second = 1,
    .stall = std::chrono::seconds(30),
    .deadline = std::chrono::seconds(1),
    .max_body_bytes = 4096,
};

// A stall time of a second, which a silent server meets at once, and a deadline far from it.
inline constexpr platform::http::HttpLimits kStallHttpLimits{
    .connect = std::chrono::seconds(5),
    .stall_bytes_per_second = 1,
    .stall = std::chrono::seconds(1),
    .deadline = std::chrono::seconds(30),
    .max_body_bytes = 4096,
};

}  // namespace test_support
