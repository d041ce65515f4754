#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/Exception.hpp"
#include "platform/TimeSpan.hpp"
#include "platform/resilience/ResilienceContext.hpp"

namespace platform::resilience {

// Raised where work stops because the context's deadline was reached (a back-off delay, an
// attempt whose transport gave up at the deadline); the time-out strategy that set the deadline
// turns it into its own failure, so it does not normally leave a pipeline.
PLATFORM_DECLARE_EXCEPTION(DeadlineExceededException, OperationCanceledException,
                           "platform::resilience::DeadlineExceededException");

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
