#pragma once
// The deadline of one request, read on the steady clock: the time left for each step, and
// whether a time-out that a system reports came at the deadline.
//
// Example: with a deadline of 1 s, a Deadline made now gives Left() == 1000 at once, Cap(300ms)
// == 300, and after a second Left() throws TransferError{DeadlineReason(limits)}.

#include <chrono>
#include <cstdint>

#include "platform/http/failure.h"
#include "platform/http/limits.h"

namespace platform::http {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // A deadline limits.deadline from now.
  explicit Deadline(const HttpLimits& limits);

  // The milliseconds left, rounded up, at most what 32 bits hold; throws
  // TransferError{DeadlineReason(limits)} when none are.
  std::uint32_t Left() const;
  // A step's time-out in milliseconds, capped by what is left.
  std::uint32_t Cap(std::chrono::milliseconds timeout) const;
  // Whether the clock has reached the deadline, or nearly: a system's own timer may end a few
  // milliseconds before this clock does.
  bool Reached() const;

  const HttpLimits& Limits() const { return limits_; }

 private:
  HttpLimits limits_;
  Clock::time_point end_;
};

}  // namespace platform::http
