// The configured pipeline over the real HTTP client and libcurl transport against a scripted,
// sometimes slow, local server, with short time-outs.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/HttpClientFactory.hpp"
#include "service_api/resilience/TotalTimeoutFailureExtensions.hpp"
#include "service_api/resilience/TrevaskoResilienceHttpClientBuilderExtensions.hpp"
#include "tests/service_api/resilience/ResilienceTestSupport.hpp"
#include "tests/support/FakeServerScript.hpp"

namespace {

using namespace std::chrono_literals;
using platform::http::HttpMethod;
using platform::http::HttpRequestMessage;
using platform::logging::LogLevel;
using namespace Trevasko::Commons::Http::Resilience;
using Ext = TrevaskoResilienceHttpClientBuilderExtensions;

// Where a reply breaks off: not at all, before its headers (the connection closed without an
// answer), or in its body (the headers of a longer body, then the connection closed).
enum class Break { None, BeforeHeaders, InBody };

// The status goes unused when the reply breaks off, but the delay applies to each kind of reply.
struct Reply {
  int status;
  std::chrono::milliseconds delay = 0ms;
  Break breaks = Break::None;
};

// Answers each path with its script, one reply per request; the last reply repeats.
class ScriptedServer {
 public:
  ScriptedServer() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    // One request per connection, so that stopping never waits for idle keep-alive connections.
    server_.set_keep_alive_max_count(1);
    // A port picked by the system lets several servers run at the same time without clashing.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Checked before the thread starts, because destroying a std::thread that is still joinable
    // ends the program.
    if (port_ <= 0) throw std::runtime_error("cannot bind 127.0.0.1");
    // listen_after_bind blocks until the server is stopped, so it needs a thread of its own.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Polls until the listening thread is up, for at most 5 s, so that a test starts with a
    // running server.
    for (auto until = std::chrono::steady_clock::now() + 5s; !server_.is_running() && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(5ms);
  }
  ~ScriptedServer() {
    // stop() makes the listening thread return and join() waits for it; only then may the mutex
    // and maps that Answer uses be destroyed.
    server_.stop();
    thread_.join();
  }

  // Replaces the replies of the path but leaves its hit count, so a path that was already
  // requested continues at that position.
  void Script(const std::string& path, std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    scripts_[path] = std::move(replies);
  }
  // Requests are counted on arrival, so one that the client has given up on is included. A path
  // that was not requested gives 0.
  int Hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits_[path];
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void Answer(const httplib::Request& req, httplib::Response& res) {
    // The answer for a path without a script.
    Reply reply{500};
    {
      // Held only while the reply is picked and copied; a slow reply then sleeps without blocking
      // Hits or other requests.
      std::lock_guard lock(mutex_);
      const auto& script = scripts_[req.path];
      const int hit = hits_[req.path]++;
      // With three replies, hits 0 to 4 take replies 0, 1, 2, 2 and 2.
      if (!script.empty()) reply = script[std::min<std::size_t>(hit, script.size() - 1)];
    }
    std::this_thread::sleep_for(reply.delay);
    if (reply.breaks == Break::BeforeHeaders) {
      testsupport::DropConnection(req);
      return;
    }
    if (reply.breaks == Break::InBody) {
      // Announces 1000 bytes and then gives up before writing one, so the client has the headers
      // but misses the whole body.
      res.set_content_provider(1000, "text/plain", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    res.status = reply.status;
    res.set_content("{}", "application/json");
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, std::vector<Reply>> scripts_;
  std::map<std::string, int> hits_;
};

struct Client {
  std::shared_ptr<resilience_test::RecordingLogger> logger = std::make_shared<resilience_test::RecordingLogger>();
  std::unique_ptr<platform::ServiceProvider> provider;

  explicit Client(const std::function<void(TrevaskoResilienceOptions&)>& adjust = {}) {
    auto options = std::make_shared<TrevaskoResilienceOptions>();
    // An attempt limit of 500 ms leaves room for several attempts within the total of 3 s.
    options->TotalTimeout = 3s;
    options->DefaultPerRequestAttemptTimeout = 500ms;
    options->LongRunningPerRequestAttemptTimeout = 500ms;
    options->RetryBaseDelay = 50ms;
    // Runs after the values above are set, so a test can override them.
    if (adjust) adjust(*options);
    platform::ServiceCollection services;
    // No jitter, so that the delays in the lines are exact.
    services.AddSingleton<platform::resilience::RandomSource>([](platform::ServiceProvider&) {
      return std::make_shared<platform::resilience::RandomSource>([] { return 0.5; });
    });
    auto builder = platform::http::AddHttpClient(services, "real");
    Ext::AddTrevaskoResilienceHandler(
        &builder, "CryptoProviderBackendClientResiliencePipeline",
        [l = logger](const platform::resilience::ResilienceHandlerContext&) { return l; }, options);
    provider = services.BuildServiceProvider();
  }

  // A failure of the pipeline leaves as an exception, so a returned number is the status of a
  // response.
  int Send(const std::string& method, const std::string& url) {
    HttpRequestMessage request(HttpMethod(method), url);
    return provider->GetRequiredService<platform::http::HttpClientFactory>()->CreateClient("real")->Send(request)->StatusCode();
  }
  // Time-out lines are logged at Information level too, so the retry lines are picked by how they
  // begin.
  std::vector<std::string> Retries() const {
    std::vector<std::string> retries;
    for (auto& line : logger->Texts(LogLevel::Information))
      if (line.starts_with("HTTP request attempt")) retries.push_back(line);
    return retries;
  }
};

std::string RetryLine(const std::string& result, const std::string& delay) {
  return "HTTP request attempt (operation key: null) failed (" + result + "), will retry after " + delay + "...";
}

TEST(TrevaskoResilienceRealServerTest, RetriedStatusesThenSuccess) {
  ScriptedServer server;
  server.Script("/flaky", {{503}, {503}, {200}});
  Client client;
  EXPECT_EQ(client.Send("GET", server.Url("/flaky")), 200);
  EXPECT_EQ(server.Hits("/flaky"), 3);
  // The 50 ms base delay doubles to 100 ms; fractions of a second are printed with seven digits.
  EXPECT_EQ(client.Retries(), (std::vector<std::string>{RetryLine("ServiceUnavailable", "00:00:00.0500000"),
                                                        RetryLine("ServiceUnavailable", "00:00:00.1000000")}));
}

TEST(TrevaskoResilienceRealServerTest, OtherStatusesAreReturnedAtOnce) {
  ScriptedServer server;
  Client client;
  // A path for each status keeps the hit counts apart; the client is shared, so the check after
  // the loop covers all four.
  for (int status : {500, 401, 403, 404}) {
    const std::string path = "/s" + std::to_string(status);
    server.Script(path, {{status}});
    EXPECT_EQ(client.Send("GET", server.Url(path)), status);
    EXPECT_EQ(server.Hits(path), 1);
  }
  EXPECT_TRUE(client.Retries().empty());
}

TEST(TrevaskoResilienceRealServerTest, TooManyRequestsUntilTheTotalTimeOut) {
  ScriptedServer server;
  server.Script("/throttled", {{429}});
  // Delays of 50, 100, 200, 400 and 800 ms put the attempts at about 0, 50, 150, 350 and 750 ms.
  // The fifth delay would end at 1550 ms, so the total time-out falls into it.
  Client client([](TrevaskoResilienceOptions& o) { o.TotalTimeout = 1500ms; });
  const auto start = std::chrono::steady_clock::now();
  try {
    client.Send("GET", server.Url("/throttled"));
    FAIL() << "no failure";
  } catch (const platform::TimeoutRejectedException& e) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Real time is measured here, so the bounds leave slack around 1500 ms.
    EXPECT_GE(elapsed, 1400ms);
    EXPECT_LT(elapsed, 2500ms);
    EXPECT_EQ(TotalTimeoutFailureExtensions::GetLastHttpStatusCodeIfAny(&e), 429);
    // Each attempt got an answer, so there is no transport failure to report.
    EXPECT_TRUE(e.Data().Find("LastHttpRequestException")->IsEmpty());
  }
  // The delays allow five attempts; asking for four leaves room for a slow machine.
  EXPECT_GE(server.Hits("/throttled"), 4);
  const auto info = client.logger->Texts(LogLevel::Information);
  ASSERT_FALSE(info.empty());
  // The time-out line has to come last, as nothing is retried after it.
  EXPECT_EQ(info.back(),
            "Total timeout (00:00:01.5000000) of HTTP request incl. all retries reached (operation key: null), aborting.");
  EXPECT_EQ(client.Retries().front(), RetryLine("TooManyRequests", "00:00:00.0500000"));
}

TEST(TrevaskoResilienceRealServerTest, SlowAttemptHitsThePerAttemptTimeOutAndIsRetried) {
  ScriptedServer server;
  // The first reply comes after 1000 ms, twice the per-attempt limit; the second comes at once.
  server.Script("/slow", {{200, 1000ms}, {200}});
  Client client;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.Send("GET", server.Url("/slow")), 200);
  // About 500 ms plus the 50 ms delay are expected; staying below 1000 ms proves that the client
  // didn't wait for the slow reply.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 950ms);
  EXPECT_EQ(client.logger->Texts(LogLevel::Information),
            (std::vector<std::string>{
                "Timeout (00:00:00.5000000) of HTTP request (operation key: null) attempt reached, aborting attempt.",
                RetryLine("The operation didn't complete within the allowed timeout of '00:00:00.5000000'.",
                          "00:00:00.0500000")}));
}

TEST(TrevaskoResilienceRealServerTest, TotalTimeOutDuringTheFirstAttemptHasNoStatus) {
  ScriptedServer server;
  server.Script("/hang", {{200, 1000ms}});
  Client client([](TrevaskoResilienceOptions& o) {
    // Half the server's delay, so the time runs out before any headers arrive.
    o.TotalTimeout = 500ms;
    o.DefaultPerRequestAttemptTimeout = 0s;  // no per-attempt limit: only the total time-out applies
  });
  try {
    client.Send("GET", server.Url("/hang"));
    FAIL() << "no failure";
  } catch (const platform::TimeoutRejectedException& e) {
    const platform::DataValue* entry = e.Data().Find("LastHttpStatusCode");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->IsEmpty());
    EXPECT_EQ(TotalTimeoutFailureExtensions::GetLastHttpStatusCodeIfAny(&e), std::nullopt);
  }
  // The server counted the request on arrival, although its answer came too late.
  EXPECT_EQ(server.Hits("/hang"), 1);
}

TEST(TrevaskoResilienceRealServerTest, ServiceUnavailableThenDroppedConnectionThenTotalTimeOut) {
  ScriptedServer server;
  // A 503 at once, a 50 ms delay, the dropped connection, a 100 ms delay, and then a reply 1200 ms
  // away that the 1 s total cuts off after some 850 ms.
  server.Script("/drop", {{503}, {200, 0ms, Break::BeforeHeaders}, {200, 1200ms}});
  Client client([](TrevaskoResilienceOptions& o) {
    o.TotalTimeout = 1s;
    // With the 500 ms limit of Client the third attempt would be cut off and retried, and the
    // count of three hits wouldn't hold.
    o.DefaultPerRequestAttemptTimeout = 0s;
  });
  try {
    client.Send("GET", server.Url("/drop"));
    FAIL() << "no failure";
  } catch (const platform::TimeoutRejectedException& e) {
    // The 503 comes from the first attempt; neither the dropped connection nor the unanswered
    // third attempt clears it.
    EXPECT_EQ(TotalTimeoutFailureExtensions::GetLastHttpStatusCodeIfAny(&e), 503);
    const auto* transport = e.Data().Find("LastHttpRequestException")->As<std::exception_ptr>();
    ASSERT_NE(transport, nullptr);
    EXPECT_NE(dynamic_cast<const platform::HttpRequestException*>(platform::PeekException(*transport)), nullptr);
    const auto retries = client.Retries();
    ASSERT_EQ(retries.size(), 2u);
    EXPECT_EQ(retries[0], RetryLine("ServiceUnavailable", "00:00:00.0500000"));
    // The wording comes from the transport, so the expected line is built from the recorded
    // exception instead of a fixed text.
    EXPECT_EQ(retries[1], RetryLine(platform::MessageOf(*transport), "00:00:00.1000000"));
  }
  EXPECT_EQ(server.Hits("/drop"), 3);
}

// Once the headers have arrived the request has been answered: a body that breaks off is a
// failure of reading it, which travels on without a retry, enriched like every failure.
TEST(TrevaskoResilienceRealServerTest, ABodyThatBreaksOffIsNotRetried) {
  ScriptedServer server;
  // The second reply would succeed, so a retry would show up as a missing exception and a second
  // hit.
  server.Script("/cut", {{200, 0ms, Break::InBody}, {200}});
  Client client;
  try {
    client.Send("POST", server.Url("/cut"));
    FAIL() << "no failure";
  } catch (const platform::HttpIOException& e) {
    // All 1000 announced bytes are missing, as the server wrote none of them.
    EXPECT_EQ(e.Message(), "The response body could not be read: transfer closed with 1000 bytes remaining to read");
    ASSERT_NE(e.Data().Find("LastHttpStatusCode"), nullptr);
    // The status entry stays empty although the headers had arrived before the break.
    EXPECT_TRUE(e.Data().Find("LastHttpStatusCode")->IsEmpty());
  }
  EXPECT_EQ(server.Hits("/cut"), 1);
  EXPECT_TRUE(client.Retries().empty());
}

TEST(TrevaskoResilienceRealServerTest, NonRetryablePostIsReturnedAtOnce) {
  ScriptedServer server;
  server.Script("/post", {{503}, {200}});
  // The entry is in lower case while the request says POST, and the two must still match.
  Client client([](TrevaskoResilienceOptions& o) { o.NonRetryableHttpMethods = {"post"}; });
  EXPECT_EQ(client.Send("POST", server.Url("/post")), 503);
  EXPECT_EQ(server.Hits("/post"), 1);
  EXPECT_TRUE(client.Retries().empty());
}

}  // namespace
