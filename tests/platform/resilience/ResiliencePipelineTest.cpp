/*
 * Runs retry, time-out and fallback strategies without real waiting: the time-out and retry tests
 * put a fake clock into the pipeline, and callbacks spend their time on it. The harness nests a
 * total time-out around a retry around a per-attempt time-out, and the strategies' hooks append to
 * an event list, so a case can compare outcome, elapsed time and order of events exactly. Other
 * tests compute delays directly from a RetryStrategy with a fixed random source, or check the
 * range accepted by Build, exception identity through a fallback, typed context properties and the
 * retry check offered to running work.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/resilience/ResiliencePipeline.hpp"
#include "tests/platform/resilience/FakeTimeProvider.hpp"

namespace {

using namespace std::chrono_literals;
using platform::TimeSpan;
using platform::resilience::DelayBackoffType;
using platform::resilience::Outcome;
using platform::resilience::ResilienceContext;
using platform::resilience::ResiliencePipelineBuilder;
using platform::resilience::RetryStrategyOptions;
using platform::resilience::TimeoutStrategyOptions;
using testing_support::FakeTimeProvider;

// One scripted attempt: how long it takes, then its status, or a failure when status is 0.
struct Step {
  // On the fake clock; an attempt whose deadline comes first is cut off there and does not reach
  // its status.
  TimeSpan duration;
  int status;
};

struct Recorded {
  std::vector<std::string> events;
  // Counts the calls of the callback and doubles as the index of the next scripted step.
  int attempts = 0;
};

// Total time-out, retry of failures and statuses >= 500, per-attempt time-out: the shape the
// program uses, over a scripted callback that spends its time on the fake clock.
struct Harness {
  // Shared with the pipeline, so that a test can read the elapsed time after the run.
  std::shared_ptr<FakeTimeProvider> time = std::make_shared<FakeTimeProvider>();
  Recorded recorded;

  Outcome<int> Run(TimeSpan total, TimeSpan perAttempt, std::vector<Step> script, std::optional<TimeSpan> maxDelay = 30s) {
    ResiliencePipelineBuilder<int> builder("test");
    builder.SetTimeProvider(time);
    // The order of the Add calls is the nesting, outermost first. Added after the retry, this
    // time-out would start afresh with each attempt instead of bounding them all together.
    builder.AddTimeout(TimeoutStrategyOptions{
        .Name = "total",
        .Timeout = total,
        .TimeoutGenerator = {},
        .OnTimeout = [this](const auto& a) { recorded.events.push_back("total " + platform::FormatTimeSpan(a.Timeout)); }});
    RetryStrategyOptions<int> retry;
    // Leaves the number of attempts practically unbounded, so a script that keeps failing ends at
    // the total time-out.
    retry.MaxRetryAttempts = INT_MAX;
    retry.BackoffType = DelayBackoffType::Exponential;
    retry.Delay = 1s;
    retry.MaxDelay = maxDelay;
    // The exception is tested first because a failed outcome has no result to dereference. A
    // time-out seen here comes from the attempt strategy inside the retry; the total one is raised
    // outside it.
    retry.ShouldHandle = [](const auto& a) {
      return a.Outcome.Exception() ? a.Outcome.template ExceptionAs<platform::TimeoutRejectedException>() != nullptr ||
                                         a.Outcome.template ExceptionAs<platform::HttpRequestException>() != nullptr
                                   : *a.Outcome.Result() >= 500;
    };
    // Called before the delay is spent: a total time-out during a back-off leaves the retry event
    // first and the total event after it. Attempt numbers start at 0.
    retry.OnRetry = [this](const auto& a) {
      recorded.events.push_back("retry " + std::to_string(a.AttemptNumber) + " after " + platform::FormatTimeSpan(a.RetryDelay));
    };
    builder.AddRetry(retry);
    // The generator's value takes the place of the fixed 30 s. A value of zero or less means no
    // limit, which is why an attempt of 110 s passes in two of the cases.
    builder.AddTimeout(TimeoutStrategyOptions{
        .Name = "attempt",
        .Timeout = 30s,
        .TimeoutGenerator = [perAttempt](const auto&) { return perAttempt; },
        .OnTimeout = [this](const auto& a) { recorded.events.push_back("attempt " + platform::FormatTimeSpan(a.Timeout)); }});
    auto pipeline = builder.Build();
    ResilienceContext context;
    return pipeline.ExecuteOutcome(
        [&](ResilienceContext& c) {
          // The last step repeats once the script is used up, so a single {0s, 503} fails on every
          // attempt. An empty script makes at() throw.
          const Step& step = script.at(std::min<std::size_t>(recorded.attempts++, script.size() - 1));
          // Given the deadline, the delay ends there if the step is longer: a 5 s step under a 2 s
          // limit adds 2 s to the clock.
          time->Delay(step.duration, c.Deadline());
          if (step.status == 0) throw platform::HttpRequestException("connection refused");
          return step.status;
        },
        context);
  }
};

// The seconds are floating point and std::to_string prints six decimals, hence \"timeout
// 5.000000\" in the tables.
std::string Describe(const Outcome<int>& outcome) {
  if (outcome.HasResult()) return std::to_string(*outcome.Result());
  if (auto* e = outcome.ExceptionAs<platform::TimeoutRejectedException>()) return "timeout " + std::to_string(e->TimeoutSeconds());
  return platform::MessageOf(outcome.Exception());
}

TEST(ResiliencePipelineTest, TimeOutsRetriesAndDelaysOnTheClock) {
  struct Case {
    const char* name;
    TimeSpan total, perAttempt;
    std::vector<Step> script;
    std::optional<TimeSpan> maxDelay;
    std::string outcome;
    TimeSpan elapsed;
    std::vector<std::string> events;
  };
  // Elapsed time is the sum of attempts and delays. The slow attempt costs 2 s until its time-out,
  // 1 s of delay and 1 s for the second try, 4 s in all. Four delays capped at 3 s give 1 + 2 + 3
  // + 3 = 9 s, without the cap 1 + 2 + 4 + 8 = 15 s. In the back-off case the third delay would
  // run from 3 s to 7 s, and the total time-out cuts it at 5 s.
  const std::vector<Case> cases = {
      {"two failures then success", 120s, 100s, {{0s, 503}, {0s, 0}, {0s, 200}}, 30s, "200", 3s,
       {"retry 0 after 00:00:01", "retry 1 after 00:00:02"}},
      {"non-retryable result returned at once", 120s, 100s, {{1s, 404}}, 30s, "404", 1s, {}},
      {"slow attempt times out and is retried", 120s, 2s, {{5s, 200}, {1s, 200}}, 30s, "200", 4s,
       {"attempt 00:00:02", "retry 0 after 00:00:01"}},
      // The second attempt's own deadline (3 s + 2 s) equals the total one: the total time-out owns it.
      {"total deadline equal to the attempt deadline ends everything", 5s, 2s, {{9s, 200}}, 30s, "timeout 5.000000", 5s,
       {"attempt 00:00:02", "retry 0 after 00:00:01", "total 00:00:05"}},
      {"total deadline during a back-off delay fires at that moment", 5s, 100s, {{0s, 503}}, 30s, "timeout 5.000000", 5s,
       {"retry 0 after 00:00:01", "retry 1 after 00:00:02", "retry 2 after 00:00:04", "total 00:00:05"}},
      {"total deadline during the first attempt", 3s, 100s, {{10s, 200}}, 30s, "timeout 3.000000", 3s, {"total 00:00:03"}},
      {"per-attempt time-out of zero sets no limit", 120s, 0s, {{110s, 200}}, 30s, "200", 110s, {}},
      {"negative per-attempt time-out sets no limit", 120s, -1s, {{110s, 200}}, 30s, "200", 110s, {}},
      {"delays are capped", 1000s, 100s, {{0s, 503}, {0s, 503}, {0s, 503}, {0s, 503}, {0s, 200}}, 3s, "200", 9s,
       {"retry 0 after 00:00:01", "retry 1 after 00:00:02", "retry 2 after 00:00:03", "retry 3 after 00:00:03"}},
      {"without a cap delays keep growing", 1000s, 100s, {{0s, 503}, {0s, 503}, {0s, 503}, {0s, 503}, {0s, 200}},
       std::nullopt, "200", 15s,
       {"retry 0 after 00:00:01", "retry 1 after 00:00:02", "retry 2 after 00:00:04", "retry 3 after 00:00:08"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness per case, since clock, events and attempt count carry over from one Run to the
    // next.
    Harness h;
    const auto outcome = h.Run(c.total, c.perAttempt, c.script, c.maxDelay);
    EXPECT_EQ(Describe(outcome), c.outcome);
    EXPECT_EQ(h.time->Elapsed(), c.elapsed);
    EXPECT_EQ(h.recorded.events, c.events);
  }
}

// A per-attempt time-out scoped to the result bounds an attempt only until it has produced its
// result; the work that follows runs under the total time-out alone, and is never retried for it.
TEST(ResiliencePipelineTest, AResultScopedTimeOutEndsWithTheResult) {
  struct Case {
    const char* name;
    // Both are measured from the start of the attempt, so done must not be less than result.
    TimeSpan result, done;  // when each attempt has its result, and when its work is done
    std::string outcome;
    TimeSpan elapsed;
    std::vector<std::string> events;
  };
  // In the late case the first attempt is cut at 2 s, the delay adds 1 s and the second attempt
  // takes no time, which gives 3 s. In the first case the work lasts until 4 s, past the attempt's
  // 2 s limit, without setting it off.
  const std::vector<Case> cases = {
      {"result in time, long work after it", 1s, 4s, "200", 4s, {}},
      {"result late", 3s, 3s, "200", 3s, {"attempt 00:00:02", "retry 0 after 00:00:01"}},
      {"work after the result runs into the total time-out", 1s, 20s, "timeout 5.000000", 5s, {"total 00:00:05"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto time = std::make_shared<FakeTimeProvider>();
    std::vector<std::string> events;
    ResiliencePipelineBuilder<int> builder("test");
    builder.SetTimeProvider(time);
    builder.AddTimeout(TimeoutStrategyOptions{
        .Name = "total", .Timeout = 5s, .TimeoutGenerator = {},
        .OnTimeout = [&](const auto& a) { events.push_back("total " + platform::FormatTimeSpan(a.Timeout)); }});
    RetryStrategyOptions<int> retry;
    retry.MaxRetryAttempts = INT_MAX;
    retry.Delay = 1s;
    // Takes time-outs alone, so an attempt that ran past its limit shows up as a retry event.
    retry.ShouldHandle = [](const auto& a) {
      return a.Outcome.template ExceptionAs<platform::TimeoutRejectedException>() != nullptr;
    };
    retry.OnRetry = [&](const auto& a) {
      events.push_back("retry " + std::to_string(a.AttemptNumber) + " after " + platform::FormatTimeSpan(a.RetryDelay));
    };
    builder.AddRetry(retry);
    builder.AddTimeout(TimeoutStrategyOptions{
        .Name = "attempt", .Timeout = 2s, .Scope = platform::resilience::TimeoutScope::Result, .TimeoutGenerator = {},
        .OnTimeout = [&](const auto& a) { events.push_back("attempt " + platform::FormatTimeSpan(a.Timeout)); }});
    auto pipeline = builder.Build();
    ResilienceContext context;
    int attempts = 0;
    const auto outcome = pipeline.ExecuteOutcome(
        [&](ResilienceContext& ctx) {
          // A second attempt is done at once.
          if (attempts++ > 0) return 200;
          // EarliestDeadline includes the limit scoped to the result, here 2 s after the attempt's
          // start.
          time->Delay(c.result, ctx.EarliestDeadline());
          // Deadline leaves that limit out, so the remaining work is bounded by the total
          // time-out: 1 s plus 19 s of work stops at 5 s.
          time->Delay(c.done - c.result, ctx.Deadline());
          return 200;
        },
        context);
    EXPECT_EQ(Describe(outcome), c.outcome);
    EXPECT_EQ(time->Elapsed(), c.elapsed);
    EXPECT_EQ(events, c.events);
  }
}

TEST(ResiliencePipelineTest, JitterStaysAroundTheExponentialDelayAndUnderTheCap) {
  struct Case {
    double random;
    int attempt;
    std::optional<TimeSpan> cap;
    TimeSpan delay;
  };
  // The undisturbed delay is 1 s times 2 to the power of the attempt, 8 s for attempt 3. A random
  // value of 0.5 leaves it as it is and 0.0 halves it to 4 s. Attempt 5 starts from 32 s and is
  // held at the 30 s cap. Attempt 2000 is far beyond what a TimeSpan can hold and must give 2^62
  // ticks, a positive value, rather than overflow.
  const std::vector<Case> cases = {
      {0.0, 0, std::nullopt, 500ms}, {0.5, 0, std::nullopt, 1s},   {0.5, 3, std::nullopt, 8s},
      {0.0, 3, std::nullopt, 4s},    {0.99, 5, 30s, 30s},          {0.5, 40, 30s, 30s},
      {0.5, 2000, std::nullopt, TimeSpan(4611686018427387904LL)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attempt);
    RetryStrategyOptions<int> o;
    o.BackoffType = DelayBackoffType::Exponential;
    o.Delay = 1s;
    o.UseJitter = true;
    o.MaxDelay = c.cap;
    auto env = std::make_shared<platform::resilience::StrategyEnvironment>();
    // Fixes the random source, so that each case has one exact answer; the lambda keeps its own
    // copy of the number.
    env->Random = [r = c.random] { return r; };
    platform::resilience::RetryStrategy<int> retry(o, env);
    EXPECT_EQ(retry.DelayFor(c.attempt), c.delay);
  }
}

TEST(ResiliencePipelineTest, AZeroDelayStaysZeroForEveryAttempt) {
  // The attempts surround the point where 2 to the power of the attempt leaves the range of a
  // double: 2^1023 is finite, 2^1024 is infinity. Zero times infinity is NaN, not zero, so a delay
  // computed as such a product would go wrong from there on.
  for (const int attempt : {0, 1, 1023, 1024, 1025, 100000, std::numeric_limits<int>::max()}) {
    for (const bool jitter : {false, true}) {
      for (const std::optional<TimeSpan> cap : {std::optional<TimeSpan>(), std::optional<TimeSpan>(30s)}) {
        SCOPED_TRACE(std::to_string(attempt) + (jitter ? " jitter" : "") + (cap ? " cap" : ""));
        RetryStrategyOptions<int> o;
        o.BackoffType = DelayBackoffType::Exponential;
        o.Delay = TimeSpan::zero();
        o.UseJitter = jitter;
        o.MaxDelay = cap;
        auto env = std::make_shared<platform::resilience::StrategyEnvironment>();
        // Differs from 0.5, the value that leaves a delay unchanged, so jitter really takes part.
        env->Random = [] { return 0.75; };
        platform::resilience::RetryStrategy<int> retry(o, env);
        EXPECT_EQ(retry.DelayFor(attempt), TimeSpan::zero());
      }
    }
  }
}

TEST(ResiliencePipelineTest, TotalTimeOutOutsideTheAcceptedRangeIsRefusedOnBuild) {
  struct Case {
    TimeSpan timeout;
    bool accepted;
  };
  // Both ends of the range are accepted, and TimeSpan(1) is the smallest step past the upper one.
  // Zero is refused here, unlike the zero from a per-attempt generator, which means no limit.
  const std::vector<Case> cases = {{9ms, false}, {10ms, true}, {24h, true}, {24h + TimeSpan(1), false}, {0s, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::FormatTimeSpan(c.timeout));
    ResiliencePipelineBuilder<int> builder;
    builder.AddTimeout(TimeoutStrategyOptions{.Name = "total", .Timeout = c.timeout, .TimeoutGenerator = {}, .OnTimeout = {}});
    // AddTimeout takes any of these values without complaint; the exception is expected from
    // Build.
    if (c.accepted)
      EXPECT_NO_THROW(builder.Build());
    else
      EXPECT_THROW(builder.Build(), platform::ArgumentOutOfRangeException);
  }
}

TEST(ResiliencePipelineTest, FallbackRethrowsTheSameFailureObjectEnrichedInPlace) {
  ResiliencePipelineBuilder<int> builder;
  // With ShouldHandle left empty, the fallback acts on failures and lets results through, even a
  // 500.
  builder.AddFallback({.Name = "enrich",
                       .ShouldHandle = {},
                       .FallbackAction = [](const auto& a) -> Outcome<int> {
                         try {
                           std::rethrow_exception(a.Outcome.Exception());
                         } catch (platform::Exception& e) {
                           // The handler caught by reference, so the entry goes into the exception
                           // object in flight. The bare throw then passes on that object with its
                           // real type; \"throw e\" would throw a copy cut down to
                           // platform::Exception.
                           e.Data().Set("Seen", true);
                           throw;
                         }
                       }});
  auto pipeline = builder.Build();
  const platform::Exception* thrown = nullptr;
  ResilienceContext context;
  try {
    pipeline.Execute(
        [&](ResilienceContext&) -> int {
          try {
            throw platform::InvalidOperationException("boom");
          } catch (const platform::Exception& e) {
            // The address stays valid after this handler, because the rethrown object lives on
            // until its last handler is done with it.
            thrown = &e;
            throw;
          }
        },
        context);
    FAIL() << "no failure";
  } catch (const platform::InvalidOperationException& e) {
    // A copy made at any point on the way would have another address.
    EXPECT_EQ(&e, thrown);
    EXPECT_NE(e.Data().Find("Seen"), nullptr);
  }
  // A result passes the fallback untouched.
  EXPECT_EQ(pipeline.Execute([](ResilienceContext&) { return 500; }, context), 500);
}

TEST(ResiliencePipelineTest, ContextPropertiesAreTyped) {
  ResilienceContext context;
  const platform::resilience::ResiliencePropertyKey<int> number("n");
  const platform::resilience::ResiliencePropertyKey<std::string> sameNameOtherType("n");
  EXPECT_EQ(context.Properties().Find(number), nullptr);
  context.Properties().Set(number, 503);
  int value = 0;
  EXPECT_TRUE(context.Properties().TryGetValue(number, value));
  EXPECT_EQ(value, 503);
  // The key's type is part of the lookup: the int stored under \"n\" is not found by a string key
  // of the same name, rather than being read as a string.
  EXPECT_EQ(context.Properties().Find(sameNameOtherType), nullptr);
  EXPECT_FALSE(context.OperationKey().has_value());
}

// The work below a retry strategy can ask, before its result is complete, whether the strategy
// would retry it: the same predicate with the same attempt number, no for the last attempt, and
// outside any retry strategy there is nothing to ask.
TEST(ResiliencePipelineTest, TheWorkCanAskWhetherAResultWouldBeRetried) {
  using platform::resilience::FindRetryResultCheck;
  std::vector<std::string> answers;
  // Reports what the check says for two sample statuses, then returns 503 so that the strategy
  // goes on to the next attempt.
  const auto ask = [&](ResilienceContext& c) {
    const auto* check = FindRetryResultCheck<int>(c);
    if (!check) {
      answers.push_back("none");
      return 200;
    }
    answers.push_back("attempt " + std::to_string(c.AttemptNumber()) + ": 503 " + ((*check)(503) ? "yes" : "no") + ", 200 " +
                      ((*check)(200) ? "yes" : "no"));
    return 503;
  };
  ResiliencePipelineBuilder<int> builder("check");
  builder.SetTimeProvider(std::make_shared<FakeTimeProvider>());
  RetryStrategyOptions<int> retry;
  // Two retries make three attempts, numbered 0 to 2. On attempt 2 no retry is left, so the check
  // says no even for 503, and that 503 becomes the final outcome.
  retry.MaxRetryAttempts = 2;
  retry.Delay = TimeSpan::zero();
  retry.ShouldHandle = [](const auto& a) { return a.Outcome.HasResult() && *a.Outcome.Result() >= 500; };
  builder.AddRetry(retry);
  ResilienceContext context;
  EXPECT_EQ(*builder.Build().ExecuteOutcome(ask, context).Result(), 503);
  EXPECT_EQ(answers, (std::vector<std::string>{"attempt 0: 503 yes, 200 no", "attempt 1: 503 yes, 200 no",
                                               "attempt 2: 503 no, 200 no"}));
  // Once the strategy is done, the context offers no check any more.
  EXPECT_EQ(FindRetryResultCheck<int>(context), nullptr);

  // The lambda writes to the same list, so the earlier answers have to go before the run without a
  // strategy.
  answers.clear();
  ResilienceContext plain;
  ResiliencePipelineBuilder<int>("none").Build().ExecuteOutcome(ask, plain);
  EXPECT_EQ(answers, (std::vector<std::string>{"none"}));
}

}  // namespace
