/*
 * Runs a callback through nested strategies such as fallback, time-out and retry, and hands back
 * either an outcome or the raised failure. The builder stores a deferred factory for each added
 * strategy; Build creates one environment of clock, random source and logger, then turns the
 * factories into strategies in the order they were added. An execution recurses through that list,
 * each strategy receiving the rest of the chain as its next step, and failures travel back up as
 * outcomes instead of exceptions.
 */
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Exception.hpp"
#include "platform/TimeSpan.hpp"
#include "platform/logging/Categories.hpp"
#include "platform/logging/Logger.hpp"
#include "platform/resilience/Strategies.hpp"

namespace platform::resilience {

// Strategies composed outermost first around a callback. Shared by every execution; each
// execution brings its own context.
template <class T>
class ResiliencePipeline {
 public:
  using Callback = std::function<T(ResilienceContext&)>;

  ResiliencePipeline(std::vector<std::shared_ptr<const ResilienceStrategy<T>>> strategies,
                     std::shared_ptr<const StrategyEnvironment> env)
      : strategies_(std::move(strategies)), env_(std::move(env)) {}

  // The outcome of the whole execution; never raises.
  Outcome<T> ExecuteOutcome(const Callback& callback, ResilienceContext& context) const {
    return Step(0, callback, context);
  }
  // The result, or the failure that left the outermost strategy, raised as that same object.
  T Execute(const Callback& callback, ResilienceContext& context) const {
    return ExecuteOutcome(callback, context).GetResultOrRethrow();
  }

  const std::string& Name() const { return env_->PipelineName; }

 private:
  // Runs the chain from the strategy at index inward. With a time-out added before a retry,
  // Step(0) runs the time-out, Step(1) the retry and Step(2) the callback; a further attempt of
  // the retry enters Step(2) again. Because exceptions become outcomes here, a strategy can
  // inspect what next returns without a try block of its own.
  Outcome<T> Step(std::size_t index, const Callback& callback, ResilienceContext& context) const {
    try {
      if (index == strategies_.size()) return Outcome<T>::FromResult(callback(context));
      // The lambda holds the callback by reference and this pipeline by pointer, so a strategy
      // must not keep next beyond its own Execute call.
      return strategies_[index]->Execute(
          context, [this, index, &callback](ResilienceContext& c) { return Step(index + 1, callback, c); });
    } catch (...) {
      // Failures of the callback and of the strategies' own callbacks become the outcome here.
      return Outcome<T>::FromException(std::current_exception());
    }
  }

  std::vector<std::shared_ptr<const ResilienceStrategy<T>>> strategies_;
  std::shared_ptr<const StrategyEnvironment> env_;
};

// Where a pipeline reports its own events.
struct TelemetryOptions {
  std::shared_ptr<logging::ILoggerFactory> LoggerFactory;  // absent: keep the pipeline's current one
};

// Collects the strategies of a pipeline, outermost first, and checks their options on Build.
template <class T>
class ResiliencePipelineBuilder {
 public:
  explicit ResiliencePipelineBuilder(std::string name = {}) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  ResiliencePipelineBuilder& SetTimeProvider(std::shared_ptr<TimeProvider> time) {
    time_ = std::move(time);
    return *this;
  }
  ResiliencePipelineBuilder& SetRandomSource(RandomSource random) {
    random_ = std::move(random);
    return *this;
  }
  // The resilience events are logged at Debug under the resilience category root.
  ResiliencePipelineBuilder& SetLoggerFactory(std::shared_ptr<logging::ILoggerFactory> factory) {
    loggerFactory_ = std::move(factory);
    return *this;
  }

  ResiliencePipelineBuilder& ConfigureTelemetry(const TelemetryOptions& telemetry) {
    // A null factory changes nothing here, whereas SetLoggerFactory with null clears the earlier
    // one.
    if (telemetry.LoggerFactory) loggerFactory_ = telemetry.LoggerFactory;
    return *this;
  }

  ResiliencePipelineBuilder& AddFallback(FallbackStrategyOptions<T> options) {
    // The options are copied into the factory and again into each strategy it makes, so their
    // check waits until Build, and one builder can build several times.
    factories_.push_back([o = std::move(options)](const auto& env) -> std::shared_ptr<const ResilienceStrategy<T>> {
      if (!o.FallbackAction) throw ArgumentException("The fallback strategy '" + o.Name + "' has no action.", "FallbackAction");
      return std::make_shared<FallbackStrategy<T>>(o, env);
    });
    return *this;
  }

  ResiliencePipelineBuilder& AddTimeout(TimeoutStrategyOptions options) {
    factories_.push_back([o = std::move(options)](const auto& env) -> std::shared_ptr<const ResilienceStrategy<T>> {
      // Both limits are themselves allowed. The fixed Timeout is checked even when a
      // TimeoutGenerator is present; what the generator returns is not checked here.
      if (o.Timeout < std::chrono::milliseconds(10) || o.Timeout > std::chrono::hours(24))
        throw ArgumentOutOfRangeException("The timeout of the strategy '" + o.Name + "' is " + FormatTimeSpan(o.Timeout) +
                                              "; it must be between 00:00:00.0100000 and 1.00:00:00.",
                                          "Timeout");
      return std::make_shared<TimeoutStrategy<T>>(o, env);
    });
    return *this;
  }

  ResiliencePipelineBuilder& AddRetry(RetryStrategyOptions<T> options) {
    factories_.push_back([o = std::move(options)](const auto& env) -> std::shared_ptr<const ResilienceStrategy<T>> {
      // Retries come on top of the first run, so a value of 1 allows two runs of the work.
      if (o.MaxRetryAttempts < 1)
        throw ArgumentOutOfRangeException("The retry strategy '" + o.Name + "' needs at least one retry attempt.",
                                          "MaxRetryAttempts");
      // Zero is accepted and retries without a wait.
      if (o.Delay < TimeSpan::zero() || o.Delay > std::chrono::hours(24))
        throw ArgumentOutOfRangeException("The delay of the retry strategy '" + o.Name +
                                              "' must be between 00:00:00 and 1.00:00:00.",
                                          "Delay");
      if (o.MaxDelay && *o.MaxDelay < TimeSpan::zero())
        throw ArgumentOutOfRangeException("The maximum delay of the retry strategy '" + o.Name + "' is negative.",
                                          "MaxDelay");
      return std::make_shared<RetryStrategy<T>>(o, env);
    });
    return *this;
  }

  // Throws for the first strategy whose options fail, in the order they were added. The builder
  // stays unchanged, and each call makes a new environment and new strategies.
  ResiliencePipeline<T> Build() const {
    auto env = std::make_shared<StrategyEnvironment>();
    env->PipelineName = name_;
    env->Time = time_ ? time_ : TimeProvider::System();
    env->Random = random_ ? random_ : DefaultRandomSource();
    // Strategies log through this pointer without a null check, so a NullLogger stands in when no
    // factory is set.
    env->Logger = loggerFactory_
                      ? loggerFactory_->CreateLogger(std::string(logging::kResilienceRoot) + ".ResiliencePipeline")
                      : std::make_shared<logging::NullLogger>();
    std::shared_ptr<const StrategyEnvironment> shared = env;
    std::vector<std::shared_ptr<const ResilienceStrategy<T>>> strategies;
    for (const auto& factory : factories_) strategies.push_back(factory(shared));
    return ResiliencePipeline<T>(std::move(strategies), std::move(shared));
  }

 private:
  using StrategyFactory =
      std::function<std::shared_ptr<const ResilienceStrategy<T>>(const std::shared_ptr<const StrategyEnvironment>&)>;

  std::string name_;
  std::shared_ptr<TimeProvider> time_;
  RandomSource random_;
  std::shared_ptr<logging::ILoggerFactory> loggerFactory_;
  // The order decides what wraps what: a time-out added before a retry bounds all attempts and the
  // waits between them, one added after it bounds each attempt separately.
  std::vector<StrategyFactory> factories_;
};

}  // namespace platform::resilience
