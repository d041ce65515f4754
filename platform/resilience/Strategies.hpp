#pragma once

#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/TimeSpan.hpp"
#include "platform/logging/Logger.hpp"
#include "platform/resilience/Outcome.hpp"
#include "platform/resilience/ResilienceContext.hpp"
#include "platform/resilience/TimeProvider.hpp"

namespace platform::resilience {

// ---- Options of the strategies -------------------------------------------------------------

template <class T>
struct FallbackPredicateArguments {
  ResilienceContext& Context;
  const resilience::Outcome<T>& Outcome;
};
template <class T>
using FallbackActionArguments = FallbackPredicateArguments<T>;

// Replaces an outcome that ShouldHandle accepts by what FallbackAction returns or raises.
template <class T>
struct FallbackStrategyOptions {
  std::string Name = "Fallback";
  // Absent: every failure is handled, no result is.
  std::function<bool(const FallbackPredicateArguments<T>&)> ShouldHandle;
  std::function<Outcome<T>(const FallbackActionArguments<T>&)> FallbackAction;
};

struct TimeoutGeneratorArguments {
  ResilienceContext& Context;
};
struct OnTimeoutArguments {
  ResilienceContext& Context;
  TimeSpan Timeout;
};

// What a time-out bounds of the work below it.
enum class TimeoutScope {
  Work,    // all of it
  Result,  // the work until it has produced its result: an HTTP attempt until the response
           // headers have arrived; the body that follows runs under the time-outs around it
};

// Bounds the work below it; a time-out of zero or less sets no bound.
struct TimeoutStrategyOptions {
  std::string Name = "Timeout";
  TimeSpan Timeout = std::chrono::seconds(30);
  TimeoutScope Scope = TimeoutScope::Work;
  // Present: asked at every execution of the strategy instead of using Timeout.
  std::function<TimeSpan(const TimeoutGeneratorArguments&)> TimeoutGenerator;
  std::function<void(const OnTimeoutArguments&)> OnTimeout;
};

template <class T>
struct RetryPredicateArguments {
  ResilienceContext& Context;
  const resilience::Outcome<T>& Outcome;
  int AttemptNumber;  // zero-based number of the attempt that produced the outcome
};
template <class T>
struct OnRetryArguments {
  ResilienceContext& Context;
  const resilience::Outcome<T>& Outcome;
  int AttemptNumber;  // zero-based number of the attempt that produced the outcome
  TimeSpan RetryDelay;
};

enum class DelayBackoffType { Constant, Exponential };

// Runs the work again while ShouldHandle accepts the outcome, at most MaxRetryAttempts times.
// The delay before retry n (zero-based) is Delay * 2^n for the exponential back-off, multiplied
// by a random factor in [0.5, 1.5) with jitter, and cut to MaxDelay when one is given.
template <class T>
struct RetryStrategyOptions {
  std::string Name = "Retry";
  int MaxRetryAttempts = 3;
  DelayBackoffType BackoffType = DelayBackoffType::Constant;
  TimeSpan Delay = std::chrono::seconds(2);
  std::optional<TimeSpan> MaxDelay;
  bool UseJitter = false;
  // Absent: every failure is retried, no result is.
  std::function<bool(const RetryPredicateArguments<T>&)> ShouldHandle;
  // Runs before the delay is waited.
  std::function<void(const OnRetryArguments<T>&)> OnRetry;
};

// ---- The strategies --------------------------------------------------------------------------

template <class T>
using ExecutionStep = std::function<Outcome<T>(ResilienceContext&)>;

// What the strategies of one pipeline share.
struct StrategyEnvironment {
  std::string PipelineName;
  std::shared_ptr<TimeProvider> Time;
  RandomSource Random;
  std::shared_ptr<logging::ILogger> Logger;  // never null

  void ReportEvent(const std::string& strategyName, const char* eventName, const ResilienceContext& context,
                   const std::string& detail) const {
    Logger->LogDebug("Resilience event occurred. EventName: '{EventName}', Source: '{PipelineName}/{StrategyName}', "
                     "Operation Key: '{OperationKey}', Result: '{Result}'",
                     eventName, PipelineName, strategyName, context.OperationKey(), detail);
  }
};

inline std::string DescribeOutcome(const std::exception_ptr& failure) {
  return failure ? MessageOf(failure) : std::string("result");
}

template <class T>
class ResilienceStrategy {
 public:
  virtual ~ResilienceStrategy() = default;
  virtual Outcome<T> Execute(ResilienceContext& context, const ExecutionStep<T>& next) const = 0;
};

template <class T>
class FallbackStrategy final : public ResilienceStrategy<T> {
 public:
  FallbackStrategy(FallbackStrategyOptions<T> options, std::shared_ptr<const StrategyEnvironment> env)
      : options_(std::move(options)), env_(std::move(env)) {}

  Outcome<T> Execute(ResilienceContext& context, const ExecutionStep<T>& next) const override {
    Outcome<T> outcome = next(context);
    const FallbackPredicateArguments<T> args{context, outcome};
    const bool handle = options_.ShouldHandle ? options_.ShouldHandle(args) : outcome.Exception() != nullptr;
    if (!handle) return outcome;
    env_->ReportEvent(options_.Name, "OnFallback", context, DescribeOutcome(outcome.Exception()));
    try {
      return options_.FallbackAction(args);
    } catch (...) {
      // A rethrow of the handled failure arrives here as that very object.
      return Outcome<T>::FromException(std::current_exception());
    }
  }

 private:
  FallbackStrategyOptions<T> options_;
  std::shared_ptr<const StrategyEnvironment> env_;
};

template <class T>
class TimeoutStrategy final : public ResilienceStrategy<T> {
 public:
  TimeoutStrategy(TimeoutStrategyOptions options, std::shared_ptr<const StrategyEnvironment> env)
      : options_(std::move(options)), env_(std::move(env)) {}

  Outcome<T> Execute(ResilienceContext& context, const ExecutionStep<T>& next) const override {
    const TimeSpan timeout = options_.TimeoutGenerator ? options_.TimeoutGenerator({context}) : options_.Timeout;
    if (timeout <= TimeSpan::zero()) return next(context);

    const bool resultOnly = options_.Scope == TimeoutScope::Result;
    const std::optional<TimePoint> outer = context.Deadline();
    const std::optional<TimePoint> outerResult = context.ResultDeadline();
    const TimePoint deadline = AddSaturated(env_->Time->Now(), timeout);
    // A deadline that is not earlier than one around us over the same span can never fire.
    const std::optional<TimePoint> bound = resultOnly ? context.EarliestDeadline() : outer;
    if (bound && *bound <= deadline) return next(context);

    if (resultOnly)
      context.SetResultDeadline(deadline);
    else
      context.SetDeadline(deadline);
    Outcome<T> outcome = next(context);
    context.SetDeadline(outer);
    context.SetResultDeadline(outerResult);
    // Another strategy's deadline passes through to that strategy.
    const auto* reached = outcome.template ExceptionAs<DeadlineExceededException>();
    if (!reached || reached->Reached() != deadline) return outcome;

    env_->ReportEvent(options_.Name, "OnTimeout", context, FormatTimeSpan(timeout));
    if (options_.OnTimeout) options_.OnTimeout({context, timeout});
    const double seconds = std::chrono::duration<double>(timeout).count();
    return Outcome<T>::FromException(std::make_exception_ptr(TimeoutRejectedException(
        "The operation didn't complete within the allowed timeout of '" + FormatTimeSpan(timeout) + "'.", seconds)));
  }

 private:
  TimeoutStrategyOptions options_;
  std::shared_ptr<const StrategyEnvironment> env_;
};

// Whether the innermost retry strategy around the current point would retry a result. Work that
// produces its result in stages (an HTTP answer: status and headers, then the body) asks it as
// soon as it has what the decision needs, and gives up the rest of a result that would be retried.
template <class T>
using RetryResultCheck = std::function<bool(T)>;
template <class T>
const ResiliencePropertyKey<RetryResultCheck<T>>& RetryResultCheckKey() {
  static const ResiliencePropertyKey<RetryResultCheck<T>> key{"Resilience.RetryResultCheck"};
  return key;
}
// The check of the innermost retry strategy, or null outside any.
template <class T>
const RetryResultCheck<T>* FindRetryResultCheck(const ResilienceContext& context) {
  const RetryResultCheck<T>* check = context.Properties().Find(RetryResultCheckKey<T>());
  return check && *check ? check : nullptr;
}

template <class T>
class RetryStrategy final : public ResilienceStrategy<T> {
 public:
  RetryStrategy(RetryStrategyOptions<T> options, std::shared_ptr<const StrategyEnvironment> env)
      : options_(std::move(options)), env_(std::move(env)) {}

  Outcome<T> Execute(ResilienceContext& context, const ExecutionStep<T>& next) const override {
    for (int attempt = 0;; ++attempt) {
      context.SetAttemptNumber(attempt);
      Outcome<T> outcome = Attempt(context, next, attempt);
      // The deadline of a strategy around this one fired: nothing is left to retry for.
      if (outcome.template ExceptionAs<DeadlineExceededException>()) return outcome;
      if (!Retries(context, outcome, attempt)) return outcome;

      const TimeSpan delay = DelayFor(attempt);
      env_->ReportEvent(options_.Name, "OnRetry", context, DescribeOutcome(outcome.Exception()));
      if (options_.OnRetry) options_.OnRetry({context, outcome, attempt, delay});
      // A retried result is of no further use: it is released before the wait, not after.
      outcome.Release();
      try {
        // No result exists while waiting: a deadline on the result bounds the wait as well.
        env_->Time->Delay(delay, context.EarliestDeadline());
      } catch (...) {
        return Outcome<T>::FromException(std::current_exception());
      }
    }
  }

  // One attempt, with this strategy's decision on results offered to the work below for its
  // duration (RetryResultCheckKey); the check of a strategy around this one is restored after.
  Outcome<T> Attempt(ResilienceContext& context, const ExecutionStep<T>& next, int attempt) const {
    const RetryResultCheck<T>* outer = context.Properties().Find(RetryResultCheckKey<T>());
    const RetryResultCheck<T> previous = outer ? *outer : RetryResultCheck<T>();
    context.Properties().Set(RetryResultCheckKey<T>(), RetryResultCheck<T>([this, &context, attempt](T result) {
                               return Retries(context, Outcome<T>::FromResult(std::move(result)), attempt);
                             }));
    struct Restore {
      ResilienceContext& context;
      const RetryResultCheck<T>& previous;
      ~Restore() { context.Properties().Set(RetryResultCheckKey<T>(), previous); }
    } restore{context, previous};
    return next(context);
  }

  // Whether the outcome of the attempt is retried: not after the last attempt; else as the
  // predicate says, or for any failure without one.
  bool Retries(ResilienceContext& context, const Outcome<T>& outcome, int attempt) const {
    if (attempt >= options_.MaxRetryAttempts) return false;
    if (!options_.ShouldHandle) return outcome.Exception() != nullptr;
    return options_.ShouldHandle(RetryPredicateArguments<T>{context, outcome, attempt});
  }

  TimeSpan DelayFor(int attempt) const {
    double ticks = static_cast<double>(options_.Delay.count());
    if (options_.BackoffType == DelayBackoffType::Exponential) ticks *= std::pow(2.0, attempt);
    if (options_.UseJitter) ticks *= 0.5 + env_->Random();
    // A zero delay from attempt 1024 on is 0 * infinity, not a number: no wait, as for every
    // other attempt.
    if (!(ticks > 0)) return TimeSpan::zero();
    if (options_.MaxDelay && ticks > static_cast<double>(options_.MaxDelay->count()))
      return *options_.MaxDelay;
    // 2^62 ticks are about 14,000 years: far beyond anything that can be waited.
    constexpr double kLongest = 4611686018427387904.0;
    return TimeSpan(static_cast<std::int64_t>(std::min(ticks, kLongest)));
  }

 private:
  RetryStrategyOptions<T> options_;
  std::shared_ptr<const StrategyEnvironment> env_;
};

}  // namespace platform::resilience
