#include "platform/http/deadline.h"

#include <algorithm>
#include <limits>

#include "platform/http/failure.h"

namespace platform::http {

Deadline::Deadline(const HttpLimits& limits)
    : limits_(limits), end_(Clock::now() + limits.deadline) {}

std::uint32_t Deadline::Left() const {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now());
  if (left.count() <= 0) throw TransferError{DeadlineReason(limits_)};
  return static_cast<std::uint32_t>(std::min<std::chrono::milliseconds::rep>(
      left.count(), std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t Deadline::Cap(std::chrono::milliseconds timeout) const {
  return std::min(Left(), static_cast<std::uint32_t>(timeout.count()));
}

bool Deadline::Reached() const {
  constexpr std::chrono::milliseconds kSlack{50};
  return Clock::now() + kSlack >= end_;
}

}  // namespace platform::http
