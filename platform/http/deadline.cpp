/*
 * Fixes one end time when a Deadline is constructed and measures every later step against it.
 * Left, and Cap through it, end a request by throwing TransferError once that time has come, so a
 * caller needs no check of its own before a step.
 */
#include "platform/http/deadline.h"

#include <algorithm>
#include <limits>

#include "platform/http/failure.h"

namespace platform::http {

namespace {

// now + duration, or the clock's last time point when that lies beyond it.
Deadline::Clock::time_point After(Deadline::Clock::time_point now,
                                  std::chrono::milliseconds duration) {
  // Compares with the room left instead of adding first, so that a huge duration such as
  // milliseconds::max() cannot overflow the time point.
  if (duration >= std::chrono::duration_cast<std::chrono::milliseconds>(
                      Deadline::Clock::time_point::max() - now)) {
    return Deadline::Clock::time_point::max();
  }
  return now + duration;
}

}  // namespace

Deadline::Deadline(const HttpLimits& limits, Clock::time_point run_end) : limits_(limits) {
  const Clock::time_point own_end = After(Clock::now(), limits.deadline);
  // On a tie the request's own deadline is the one that Reason names.
  run_ends_first_ = run_end < own_end;
  end_ = run_ends_first_ ? run_end : own_end;
}

std::string Deadline::Reason() const {
  return run_ends_first_ ? RunDeadlineReason(limits_) : DeadlineReason(limits_);
}

std::uint32_t Deadline::Left() const {
  // Rounded up, so that 0.4 ms left counts as 1 and not as a deadline already reached.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now());
  if (left.count() <= 0) throw TransferError{Reason()};
  return static_cast<std::uint32_t>(std::min<std::chrono::milliseconds::rep>(
      left.count(), std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t Deadline::Cap(std::chrono::milliseconds timeout) const {
  // Left throws even when timeout is short; timeout itself must fit in 32 bits.
  return std::min(Left(), static_cast<std::uint32_t>(timeout.count()));
}

bool Deadline::Reached() const {
  constexpr std::chrono::milliseconds kSlack{50};
  return After(Clock::now(), kSlack) >= end_;
}

Deadline::Clock::time_point RunEnd(const HttpLimits& limits) {
  return After(Deadline::Clock::now(), limits.run_deadline);
}

}  // namespace platform::http
