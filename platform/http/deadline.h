#pragma once
// The deadline of one request, read on the steady clock: the time left for each step, and
// whether a time-out that a system reports came at the deadline. A request ends by its own
// deadline or by the end of all the client's requests (HttpLimits::run_deadline), whichever
// comes first.
//
// Example: with a deadline of 1 s, a Deadline made now gives Left() == 1000 at once, Cap(300ms)
// == 300, and after a second Left() throws TransferError{DeadlineReason(limits)}. A client made
// at t with a run deadline of 1 h takes RunEnd(limits) at t; a request that it starts at
// t + 1 h - 0.5 s has Left() == 500, and then throws TransferError{RunDeadlineReason(limits)}.

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/http/failure.h"
#include "platform/http/limits.h"

namespace platform::http {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // A deadline limits.deadline from now, or run_end when that comes first.
  explicit Deadline(const HttpLimits& limits, Clock::time_point run_end = Clock::time_point::max());

  // The milliseconds left, rounded up, at most what 32 bits hold; throws TransferError{Reason()}
  // when none are.
  std::uint32_t Left() const;
  // Why a request that reached the deadline failed: DeadlineReason(limits), or
  // RunDeadlineReason(limits) when the end is the run's.
  std::string Reason() const;
  // A step's time-out in milliseconds, capped by what is left.
  std::uint32_t Cap(std::chrono::milliseconds timeout) const;
  // Whether the clock has reached the deadline, or nearly: a system's own timer may end a few
  // milliseconds before this clock does.
  bool Reached() const;

  const HttpLimits& Limits() const { return limits_; }

 private:
  HttpLimits limits_;
  Clock::time_point end_;
  bool run_ends_first_;
};

// The end of all the requests of a client made now: limits.run_deadline from now, or never.
Deadline::Clock::time_point RunEnd(const HttpLimits& limits);

}  // namespace platform::http
