#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Exception.hpp"
#include "platform/TimeSpan.hpp"
#include "platform/resilience/ResilienceContext.hpp"

namespace platform::resilience {

// Raised where work stops because a deadline of the context was reached (a back-off delay, an
// attempt whose transport gave up at the deadline). It names the deadline, so that the time-out
// strategy that set it, and only that one, turns it into its own failure; so it does not
// normally leave a pipeline.
class DeadlineExceededException : public OperationCanceledException {
 public:
  DeadlineExceededException(std::string message, TimePoint reached, std::exception_ptr inner = nullptr)
      : OperationCanceledException(std::move(message), std::move(inner)), reached_(reached) {}
  const char* TypeName() const override { return "platform::resilience::DeadlineExceededException"; }
  TimePoint Reached() const { return reached_; }

 private:
  TimePoint reached_;
};

// The clock and the sleeper of the strategies; tests substitute one that only advances time.
class TimeProvider {
 public:
  virtual ~TimeProvider() = default;
  virtual TimePoint Now() const = 0;
  virtual void SleepUntil(TimePoint wakeUp) = 0;

  // Waits `delay`, but not past `deadline`: reaching the deadline first raises
  // DeadlineExceededException at that moment.
  void Delay(TimeSpan delay, const std::optional<TimePoint>& deadline);

  static std::shared_ptr<TimeProvider> System();
};

// now + span, saturated at the end of the clock's range.
TimePoint AddSaturated(TimePoint now, TimeSpan span);

// Source of uniformly distributed numbers in [0, 1) for the jitter.
using RandomSource = std::function<double()>;
RandomSource DefaultRandomSource();

}  // namespace platform::resilience
