/*
 * Simulates time for the resilience tests: Now() stands still until SleepUntil() gets a later
 * moment, which jumps the clock there and stores the gap, so a wait of minutes costs no real time.
 */
#pragma once

#include <vector>

#include "platform/resilience/TimeProvider.hpp"

namespace testing_support {

// A clock that only moves when something sleeps on it; records every sleep.
class FakeTimeProvider final : public platform::resilience::TimeProvider {
 public:
  using TimePoint = platform::resilience::TimePoint;

  TimePoint Now() const override { return now_; }
  void SleepUntil(TimePoint wakeUp) override {
    // A moment at or before the current one neither turns the clock back nor adds an entry.
    if (wakeUp > now_) {
      sleeps_.push_back(std::chrono::duration_cast<platform::TimeSpan>(wakeUp - now_));
      now_ = wakeUp;
    }
  }
  platform::TimeSpan Elapsed() const { return std::chrono::duration_cast<platform::TimeSpan>(now_ - start_); }
  const std::vector<platform::TimeSpan>& Sleeps() const { return sleeps_; }

 private:
  // Must stay declared before now_, which is initialized from it.
  TimePoint start_ = TimePoint() + std::chrono::hours(1);
  TimePoint now_ = start_;
  std::vector<platform::TimeSpan> sleeps_;
};

}  // namespace testing_support
