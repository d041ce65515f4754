/*
 * Supplies the clock, the sleeping and the random numbers for time-outs and retries. Delay turns a
 * span into a wake-up time through AddSaturated, then sleeps until that time or the deadline,
 * whichever comes first. The default random source seeds its own generator from FillRandomBytes.
 */
#include "platform/resilience/TimeProvider.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <random>
#include <thread>

#include "platform/RandomBytes.hpp"

namespace platform::resilience {
namespace {

class SystemTimeProvider final : public TimeProvider {
 public:
  TimePoint Now() const override { return Clock::now(); }
  void SleepUntil(TimePoint wakeUp) override { std::this_thread::sleep_until(wakeUp); }
};

}  // namespace

void TimeProvider::Delay(TimeSpan delay, const std::optional<TimePoint>& deadline) {
  const TimePoint wakeUp = AddSaturated(Now(), delay);
  // A tie counts as reaching the deadline. The exception carries it unchanged because
  // TimeoutStrategy compares it for equality with the one it set.
  if (deadline && *deadline <= wakeUp) {
    SleepUntil(*deadline);
    throw DeadlineExceededException("The deadline was reached while waiting.", *deadline);
  }
  SleepUntil(wakeUp);
}

std::shared_ptr<TimeProvider> TimeProvider::System() {
  static const auto instance = std::make_shared<SystemTimeProvider>();
  return instance;
}

TimePoint AddSaturated(TimePoint now, TimeSpan span) {
  if (span <= TimeSpan::zero()) return now;
  const auto room = TimePoint::max() - now;
  // Compare in the coarser unit so that neither conversion overflows.
  if (std::chrono::duration_cast<TimeSpan>(room) <= span) return TimePoint::max();
  return now + std::chrono::duration_cast<Clock::duration>(span);
}

namespace {
std::uint64_t Seed() {
  std::array<std::uint8_t, sizeof(std::uint64_t)> bytes{};
  FillRandomBytes(bytes);
  std::uint64_t seed = 0;
  for (std::uint8_t b : bytes) seed = seed << 8 | b;
  return seed;
}
}  // namespace

RandomSource DefaultRandomSource() {
  struct State {
    std::mutex mutex;
    std::mt19937_64 engine{Seed()};
    std::uniform_real_distribution<double> distribution{0.0, 1.0};
  };
  // Copies of the returned function share this state and draw from one sequence; the lock is
  // needed because concurrent executions of a pipeline may call it.
  auto state = std::make_shared<State>();
  return [state] {
    std::lock_guard lock(state->mutex);
    return state->distribution(state->engine);
  };
}

}  // namespace platform::resilience
