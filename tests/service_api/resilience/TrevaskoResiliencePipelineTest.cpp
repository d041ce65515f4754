// The configured pipeline inside a real named-client handler chain, over a scripted primary
// handler that spends its time on an injected clock.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/HttpClientFactory.hpp"
#include "service_api/resilience/TotalTimeoutFailureExtensions.hpp"
#include "service_api/resilience/TrevaskoResilienceHttpClientBuilderExtensions.hpp"
#include "tests/platform/resilience/FakeTimeProvider.hpp"
#include "tests/service_api/resilience/ResilienceTestSupport.hpp"

namespace {

using namespace std::chrono_literals;
using platform::TimeSpan;
using platform::http::HttpMethod;
using platform::http::HttpRequestMessage;
using platform::http::HttpResponseMessage;
using platform::logging::LogLevel;
using namespace Trevasko::Commons::Http::Resilience;
using Ext = TrevaskoResilienceHttpClientBuilderExtensions;

// Stands in Step::status for no answer at all; zero is no HTTP status, so it can't clash with a
// scripted one.
constexpr int kTransportFailure = 0;
constexpr const char* kTransportMessage = "Connection refused (scripted)";

struct Step {
  TimeSpan duration;
  int status;  // kTransportFailure: the transport fails after the duration
};

// The primary handler: each attempt takes the next step of the script (the last one repeats).
class ScriptedHandler final : public platform::http::HttpMessageHandler {
 public:
  // The script must hold at least one step: with none, the at() in Send throws.
  ScriptedHandler(std::shared_ptr<testing_support::FakeTimeProvider> time, std::vector<Step> script)
      : time_(std::move(time)), script_(std::move(script)) {}

  std::unique_ptr<HttpResponseMessage> Send(HttpRequestMessage& request) override {
    // Counts the attempt first, so timed-out and failed ones count too. With two steps, attempts
    // 0, 1, 2 and 3 take steps 0, 1, 1 and 1.
    const Step& step = script_.at(std::min(attempts_++, script_.size() - 1));
    try {
      // No response headers before the step's duration: the earlier deadline applies.
      time_->Delay(step.duration, request.EarliestDeadline());
    } catch (const platform::resilience::DeadlineExceededException&) {
      // The clock reports a passed deadline with the resilience type; it is translated here so
      // that it leaves the handler as a failure of the HTTP layer.
      throw platform::http::DeadlineExceededException();
    }
    if (step.status != kTransportFailure) return std::make_unique<HttpResponseMessage>(step.status);
    try {
      // Thrown and caught right here to get at the address of the exception object in flight; the
      // bare throw below passes on that same object, not a copy.
      platform::HttpRequestException failure(kTransportMessage);
      failure.Data().Set("LastHttpStatusCode", 999);  // must be overwritten on the way out
      throw failure;
    } catch (const platform::Exception& e) {
      lastThrown = &e;
      throw;
    }
  }

  std::size_t Attempts() const { return attempts_; }
  // Address of the last transport failure thrown. It is good for an identity check only while that
  // exception is being handled; afterwards it no longer points to a live object.
  const platform::Exception* lastThrown = nullptr;

 private:
  std::shared_ptr<testing_support::FakeTimeProvider> time_;
  std::vector<Step> script_;
  std::size_t attempts_ = 0;
};

// Gives one fixed category to each request and notes whether the request could be reached from the
// context.
class FixedCategorizer final : public ITrevaskoResilienceHttpRequestCategorizer {
 public:
  explicit FixedCategorizer(TrevaskoResilienceHttpRequestCategory category) : category_(category) {}
  TrevaskoResilienceHttpRequestCategory Categorize(const platform::resilience::ResilienceContext& context) override {
    sawRequest = platform::resilience::GetRequestMessage(context) != nullptr;
    return category_;
  }
  // Stays false until Categorize runs, so a true value also proves that the categorizer was
  // consulted.
  bool sawRequest = false;

 private:
  TrevaskoResilienceHttpRequestCategory category_;
};

// One named client with the pipeline, its clock, a jitter that leaves the delays exact, and
// the recorded log lines.
struct Fixture {
  // Shared by the scripted handler and the pipeline, so Elapsed() adds up attempt durations and
  // retry delays without real waiting.
  std::shared_ptr<testing_support::FakeTimeProvider> time = std::make_shared<testing_support::FakeTimeProvider>();
  std::shared_ptr<resilience_test::RecordingLogger> logger = std::make_shared<resilience_test::RecordingLogger>();
  std::shared_ptr<ScriptedHandler> primary;
  std::unique_ptr<platform::ServiceProvider> provider;

  Fixture(std::vector<Step> script, std::shared_ptr<TrevaskoResilienceOptions> options,
          std::shared_ptr<ITrevaskoResilienceHttpRequestCategorizer> categorizer = nullptr) {
    primary = std::make_shared<ScriptedHandler>(time, std::move(script));
    platform::ServiceCollection services;
    services.AddSingleton<platform::resilience::TimeProvider>([t = time](platform::ServiceProvider&) { return t; });
    services.AddSingleton<platform::resilience::RandomSource>([](platform::ServiceProvider&) {
      // A constant 0.5 leaves the delays at their nominal values, which is why the expected lines
      // can name exactly 1, 2, 4 and 8 seconds.
      return std::make_shared<platform::resilience::RandomSource>([] { return 0.5; });
    });
    auto builder = platform::http::AddHttpClient(services, "scripted");
    // The same handler instance is handed out whenever a chain is built, so its attempt count and
    // script position carry over from one Send to the next.
    builder.ConfigurePrimaryHttpMessageHandler(
        [p = primary](const platform::http::HttpMessageHandlerContext&) -> std::shared_ptr<platform::http::HttpMessageHandler> {
          return p;
        });
    // A null categorizer is passed on as it is, for the cases that set no category.
    Ext::AddTrevaskoResilienceHandler(
        &builder, "TestPipeline", [l = logger](const platform::resilience::ResilienceHandlerContext&) { return l; },
        options, std::move(categorizer));
    provider = services.BuildServiceProvider();
  }

  // Creates a client by name for each call; failures and time-outs of the pipeline reach the
  // caller as exceptions.
  std::unique_ptr<HttpResponseMessage> Send(const std::string& method) {
    auto client = provider->GetRequiredService<platform::http::HttpClientFactory>()->CreateClient("scripted");
    // Kept in the member, so the request outlives this call; a second Send replaces it.
    request = std::make_unique<HttpRequestMessage>(HttpMethod(method), "http://scripted.invalid/api/x");
    return client->Send(*request);
  }

  std::unique_ptr<HttpRequestMessage> request;
};

// Starts from the default options; an empty function leaves them as they are, which is what {} in
// a case means.
std::shared_ptr<TrevaskoResilienceOptions> Options(const std::function<void(TrevaskoResilienceOptions&)>& adjust) {
  auto options = std::make_shared<TrevaskoResilienceOptions>();
  if (adjust) adjust(*options);
  return options;
}

// The result is a status name such as ServiceUnavailable or, when the attempt ended in an
// exception, its message.
std::string RetryLine(const std::string& result, const std::string& delay) {
  return "HTTP request attempt (operation key: null) failed (" + result + "), will retry after " + delay + "...";
}
std::string TotalLine(const std::string& timeout) {
  return "Total timeout (" + timeout + ") of HTTP request incl. all retries reached (operation key: null), aborting.";
}
std::string AttemptLine(const std::string& timeout) {
  return "Timeout (" + timeout + ") of HTTP request (operation key: null) attempt reached, aborting attempt.";
}
// The message of a timed-out attempt, which shows up as the result in the retry line that follows
// the attempt's own time-out line.
const std::string kPerAttemptTimeoutMessage2s = "The operation didn't complete within the allowed timeout of '00:00:02'.";

// Sends one request per case and compares how it ended, how often the handler was called, what was
// logged and how much time passed on the fake clock.
TEST(TrevaskoResiliencePipelineTest, OutcomesLogLinesAndRecordedStatus) {
  using Category = TrevaskoResilienceHttpRequestCategory;
  struct Case {
    const char* name;
    std::function<void(TrevaskoResilienceOptions&)> adjust;
    std::string method;
    std::vector<Step> script;
    // Empty means that no categorizer is passed to the pipeline.
    std::optional<Category> category;
    std::string outcome;  // the status, or the failure's type name
    // Calls that reached the primary handler; zero when the pipeline fails before sending.
    std::size_t attempts;
    // The complete list in order, so an extra or missing line fails the case.
    std::vector<std::string> information;
    // Attempt durations plus retry delays, compared exactly because the clock is fake.
    TimeSpan elapsed;
    // Compared only when the case ends in an exception; nullopt means the entry must be present
    // but empty.
    std::optional<int> lastStatus = std::nullopt;  // of a failure
    bool lastTransportFailure = false;             // of a failure
  };
  // With 10 s and a server that keeps answering 429, attempts fall at 0, 1, 3 and 7 s. The next
  // delay of 8 s would end at 15 s, so the total time-out cuts it at 10 s: four attempts, yet also
  // four retry lines, as the line is written before the wait.
  const auto total10s = [](TrevaskoResilienceOptions& o) { o.TotalTimeout = 10s; };
  // Delays start at 1 s and double: 1+2+4+8 gives 15 s for four retries, and six uncapped ones add
  // up to 63 s. With a 2 s base and a 3 s cap they are 2, 3 and 3 s, so 8 s. An attempt cut off
  // after 2 s plus a 1 s delay gives 3 s. In the mixed case 3 s go to delays and the third attempt
  // gets the remaining 7 s. The lower-case post entries show that method names match regardless of
  // case.
  const std::vector<Case> cases = {
      {"503, 503, then 200", {}, "GET", {{0s, 503}, {0s, 503}, {0s, 200}}, {}, "200", 3,
       {RetryLine("ServiceUnavailable", "00:00:01"), RetryLine("ServiceUnavailable", "00:00:02")}, 3s},
      {"500 at once", {}, "GET", {{0s, 500}}, {}, "500", 1, {}, 0s},
      {"401 at once", {}, "GET", {{0s, 401}}, {}, "401", 1, {}, 0s},
      {"403 at once", {}, "GET", {{0s, 403}}, {}, "403", 1, {}, 0s},
      {"404 at once", {}, "GET", {{0s, 404}}, {}, "404", 1, {}, 0s},
      {"each retried status by name", {}, "GET", {{0s, 408}, {0s, 429}, {0s, 502}, {0s, 504}, {0s, 200}}, {}, "200", 5,
       {RetryLine("RequestTimeout", "00:00:01"), RetryLine("TooManyRequests", "00:00:02"),
        RetryLine("BadGateway", "00:00:04"), RetryLine("GatewayTimeout", "00:00:08")}, 15s},
      {"transport failure is retried with its message", {}, "GET", {{0s, kTransportFailure}, {0s, 200}}, {}, "200", 2,
       {RetryLine(kTransportMessage, "00:00:01")}, 1s},
      {"slow attempt hits the per-attempt time-out and is retried",
       [](TrevaskoResilienceOptions& o) { o.DefaultPerRequestAttemptTimeout = 2s; }, "GET", {{5s, 200}, {0s, 200}}, {},
       "200", 2, {AttemptLine("00:00:02"), RetryLine(kPerAttemptTimeoutMessage2s, "00:00:01")}, 3s},
      {"429 until the total time-out", total10s, "GET", {{0s, 429}}, {}, "platform::TimeoutRejectedException", 4,
       {RetryLine("TooManyRequests", "00:00:01"), RetryLine("TooManyRequests", "00:00:02"),
        RetryLine("TooManyRequests", "00:00:04"), RetryLine("TooManyRequests", "00:00:08"), TotalLine("00:00:10")},
       10s, 429},
      {"total time-out during the first attempt", [](TrevaskoResilienceOptions& o) { o.TotalTimeout = 3s; }, "GET",
       {{10s, 200}}, {}, "platform::TimeoutRejectedException", 1, {TotalLine("00:00:03")}, 3s},
      {"503, transport failure, then the total time-out", total10s, "GET",
       {{0s, 503}, {0s, kTransportFailure}, {100s, 200}}, {}, "platform::TimeoutRejectedException", 3,
       {RetryLine("ServiceUnavailable", "00:00:01"), RetryLine(kTransportMessage, "00:00:02"), TotalLine("00:00:10")},
       10s, 503, true},
      {"post in NonRetryableHttpMethods returns a 503 POST at once",
       [](TrevaskoResilienceOptions& o) { o.NonRetryableHttpMethods = {"post"}; }, "POST", {{0s, 503}}, {}, "503", 1, {},
       0s},
      {"post in NonRetryableHttpMethods still retries a GET",
       [](TrevaskoResilienceOptions& o) { o.NonRetryableHttpMethods = {"post"}; }, "GET", {{0s, 503}, {0s, 200}}, {},
       "200", 2, {RetryLine("ServiceUnavailable", "00:00:01")}, 1s},
      {"non-retryable POST with a transport failure uses the recorded request",
       [](TrevaskoResilienceOptions& o) { o.NonRetryableHttpMethods = {"POST"}; }, "POST", {{0s, kTransportFailure}}, {},
       "platform::HttpRequestException", 1, {}, 0s},
      {"ShouldRetryRequest answering no", [](TrevaskoResilienceOptions& o) { o.ShouldRetryRequest = [](const auto&) { return false; }; },
       "GET", {{0s, 503}}, {}, "503", 1, {}, 0s},
      {"ShouldRetryRequest answering yes", [](TrevaskoResilienceOptions& o) { o.ShouldRetryRequest = [](const auto&) { return true; }; },
       "GET", {{0s, 503}, {0s, 200}}, {}, "200", 2, {RetryLine("ServiceUnavailable", "00:00:01")}, 1s},
      {"ShouldRetryRequest does not make a 500 retryable",
       [](TrevaskoResilienceOptions& o) { o.ShouldRetryRequest = [](const auto&) { return true; }; }, "GET",
       {{0s, 500}}, {}, "500", 1, {}, 0s},
      {"per-attempt time-out of zero: only the total time-out bounds the attempt",
       [](TrevaskoResilienceOptions& o) { o.DefaultPerRequestAttemptTimeout = 0s; }, "GET", {{110s, 200}}, {}, "200", 1,
       {}, 110s},
      {"long-running requests get their own per-attempt time-out",
       [](TrevaskoResilienceOptions& o) { o.DefaultPerRequestAttemptTimeout = 2s; }, "GET", {{50s, 200}},
       Category::LongRunningRequest, "200", 1, {}, 50s},
      {"default category uses the default per-attempt time-out",
       [](TrevaskoResilienceOptions& o) { o.LongRunningPerRequestAttemptTimeout = 2s; }, "GET", {{50s, 200}},
       Category::DefaultRequest, "200", 1, {}, 50s},
      {"without a maximum delay the delays are not capped",
       [](TrevaskoResilienceOptions& o) { o.RetryMaxDelay.reset(); }, "GET",
       {{0s, 503}, {0s, 503}, {0s, 503}, {0s, 503}, {0s, 503}, {0s, 503}, {0s, 200}}, {}, "200", 7,
       {RetryLine("ServiceUnavailable", "00:00:01"), RetryLine("ServiceUnavailable", "00:00:02"),
        RetryLine("ServiceUnavailable", "00:00:04"), RetryLine("ServiceUnavailable", "00:00:08"),
        RetryLine("ServiceUnavailable", "00:00:16"), RetryLine("ServiceUnavailable", "00:00:32")}, 63s},
      {"delays are capped at the maximum delay",
       [](TrevaskoResilienceOptions& o) { o.RetryMaxDelay = 3s; o.RetryBaseDelay = 2s; }, "GET",
       {{0s, 503}, {0s, 503}, {0s, 503}, {0s, 200}}, {}, "200", 4,
       {RetryLine("ServiceUnavailable", "00:00:02"), RetryLine("ServiceUnavailable", "00:00:03"),
        RetryLine("ServiceUnavailable", "00:00:03")}, 8s},
      {"an unknown category fails the attempt", {}, "GET", {{0s, 200}}, static_cast<Category>(7),
       "platform::ArgumentOutOfRangeException", 0, {}, 0s},
  };
  for (const auto& c : cases) {
    // The ASSERT_ checks below leave the whole test, not just the case; the trace tells which case
    // was running.
    SCOPED_TRACE(c.name);
    std::shared_ptr<FixedCategorizer> categorizer = c.category ? std::make_shared<FixedCategorizer>(*c.category) : nullptr;
    // A new fixture per case, so that clock, attempt count and log start from zero.
    Fixture f(c.script, Options(c.adjust), categorizer);
    std::string outcome;
    try {
      outcome = std::to_string(f.Send(c.method)->StatusCode());
    } catch (const platform::Exception& e) {
      // The type name takes the place of the status, so one comparison below covers both kinds of
      // ending.
      outcome = e.TypeName();
      // Every failure leaves the pipeline with both entries, overwriting what was there.
      const platform::DataValue* status = e.Data().Find("LastHttpStatusCode");
      // A missing entry gives null, while one that is present without a value answers IsEmpty; the
      // checks below keep the two apart.
      const platform::DataValue* transport = e.Data().Find("LastHttpRequestException");
      ASSERT_NE(status, nullptr);
      ASSERT_NE(transport, nullptr);
      // The 999 set by the handler must not survive: the non-retryable POST case expects no
      // status.
      EXPECT_EQ(TotalTimeoutFailureExtensions::GetLastHttpStatusCodeIfAny(&e), c.lastStatus);
      EXPECT_EQ(status->IsEmpty(), !c.lastStatus.has_value());
      // In the non-retryable POST case the failure is itself the transport failure, and this entry
      // is still expected to be empty. It is filled in the case where an earlier attempt failed
      // that way and the total time-out ended the request.
      EXPECT_EQ(!transport->IsEmpty(), c.lastTransportFailure);
      if (c.lastTransportFailure) {
        EXPECT_EQ(platform::MessageOf(*transport->As<std::exception_ptr>()), kTransportMessage);
      }
      if (outcome == "platform::HttpRequestException") {
        // The same address means that the pipeline let the original object through, neither copied
        // nor wrapped, although it changed the entries in its data.
        EXPECT_EQ(&e, f.primary->lastThrown);
      }
      if (const auto* range = dynamic_cast<const platform::ArgumentOutOfRangeException*>(&e)) {
        // Reached by the unknown-category case; the parameter name shows that the category was
        // rejected and not the value of some option.
        EXPECT_EQ(range->ParamName(), "category");
      }
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(f.primary->Attempts(), c.attempts);
    EXPECT_EQ(f.logger->Texts(LogLevel::Information), c.information);
    EXPECT_EQ(f.time->Elapsed(), c.elapsed);
    // Holds for the unknown category as well, where the categorizer answered although no attempt
    // was made.
    if (categorizer) {
      EXPECT_TRUE(categorizer->sawRequest);
    }
  }
}

TEST(TrevaskoResiliencePipelineTest, EveryAttemptLogsItsPerAttemptTimeOutKind) {
  using Category = TrevaskoResilienceHttpRequestCategory;
  struct Case {
    std::optional<Category> category;
    std::string line;
  };
  // Having no categorizer and answering DefaultRequest must lead to the same line.
  const std::vector<Case> cases = {{std::nullopt, "Using default per-request-attempt timeout."},
                                   {Category::DefaultRequest, "Using default per-request-attempt timeout."},
                                   {Category::LongRunningRequest, "Using long-running per-request-attempt timeout."}};
  for (const auto& c : cases) {
    // A 503 and then a 200 make two attempts, so the kind of time-out must be logged twice.
    Fixture f({{0s, 503}, {0s, 200}}, Options({}), c.category ? std::make_shared<FixedCategorizer>(*c.category) : nullptr);
    EXPECT_EQ(f.Send("GET")->StatusCode(), 200);
    // The retry line between the attempts doesn't appear here, as it is logged at Information
    // level.
    EXPECT_EQ(f.logger->Texts(LogLevel::Debug), (std::vector<std::string>{c.line, c.line}));
  }
}

TEST(TrevaskoResiliencePipelineTest, TotalTimeOutOutOfRangeFailsEveryRequest) {
  // One value below and one above the accepted range: 5 ms, and one second more than a day.
  for (TimeSpan total : {TimeSpan(5ms), TimeSpan(24h + 1s)}) {
    // Building the client setup must succeed even with the bad value, since no check here expects
    // the constructor to throw; the failure comes with the request.
    Fixture f({{0s, 200}}, Options([total](TrevaskoResilienceOptions& o) { o.TotalTimeout = total; }));
    EXPECT_THROW(f.Send("GET"), platform::ArgumentOutOfRangeException);
    // Sent twice, because the first failure must not leave a state behind that lets later requests
    // pass.
    EXPECT_THROW(f.Send("GET"), platform::ArgumentOutOfRangeException);
    EXPECT_EQ(f.primary->Attempts(), 0u);
  }
}

TEST(TrevaskoResiliencePipelineTest, EachRequestStartsWithAFreshContext) {
  // The first request records a 503 before its total time-out; the second times out before any
  // response, so it must report none.
  Fixture f({{0s, 503}, {100s, 200}}, Options([](TrevaskoResilienceOptions& o) { o.TotalTimeout = 5s; }));
  // The first attempt gets its 503 at 0 s, the retry starts at 1 s and is cut off at 5 s. The
  // handler is then at the script's last step, so the second request meets only the 100 s step.
  EXPECT_THROW(f.Send("GET"), platform::TimeoutRejectedException);
  try {
    f.Send("GET");
    FAIL() << "no failure";
  } catch (const platform::TimeoutRejectedException& e) {
    EXPECT_EQ(TotalTimeoutFailureExtensions::GetLastHttpStatusCodeIfAny(&e), std::nullopt);
  }
}

}  // namespace
