/*
 * Tests how the resilience handler is registered on an HTTP client and the helpers around it:
 * argument checks, methods that must not be retried, the client's own timeout, and the status code
 * read back from a timeout failure. Where several inputs share a check, a table of rows pairs each
 * input with the outcome it must give, and one loop runs them. Tests that register a handler build
 * their own client factory, so no registration carries over from one test to another.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/http/HttpClientFactory.hpp"
#include "service_api/resilience/TotalTimeoutFailureExtensions.hpp"
#include "service_api/resilience/TrevaskoResilienceHttpClientBuilderExtensions.hpp"

namespace {

using namespace Trevasko::Commons::Http::Resilience;
using Ext = TrevaskoResilienceHttpClientBuilderExtensions;

const Ext::LoggerFactory kNullLoggers = [](const platform::resilience::ResilienceHandlerContext&) {
  return std::make_shared<platform::logging::NullLogger>();
};

// Each row supplies one more argument than the row before, so the error must name the first one
// still missing. In row one all four are missing, yet httpClientBuilder must be reported; the last
// row lacks only options.
TEST(TrevaskoResilienceRegistrationTest, RequiredArgumentsAreCheckedInOrder) {
  platform::http::HttpClientFactory factory;
  auto builder = factory.AddHttpClient("c");
  auto options = std::make_shared<const TrevaskoResilienceOptions>();
  struct Case {
    platform::http::HttpClientBuilder* builder;
    std::optional<std::string> name;
    Ext::LoggerFactory loggers;
    Ext::OptionsPtr options;
    std::string message;
  };
  const std::vector<Case> cases = {
      {nullptr, std::nullopt, nullptr, nullptr, "[NullGuard] httpClientBuilder is null. (Parameter 'httpClientBuilder')"},
      {&builder, std::nullopt, nullptr, nullptr,
       "[NullGuard] resiliencePipelineName is null. (Parameter 'resiliencePipelineName')"},
      {&builder, "p", nullptr, nullptr, "[NullGuard] loggerFactory is null. (Parameter 'loggerFactory')"},
      {&builder, "p", kNullLoggers, nullptr, "[NullGuard] options is null. (Parameter 'options')"},
  };
  for (const auto& c : cases) {
    try {
      Ext::AddTrevaskoResilienceHandler(c.builder, c.name, c.loggers, c.options);
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const platform::ArgumentNullException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // Called directly, both helpers must reject null themselves, without the checks in
  // AddTrevaskoResilienceHandler.
  EXPECT_THROW(Ext::CreateRetryShouldHandlePredicate(nullptr), platform::ArgumentNullException);
  EXPECT_THROW(Ext::ValidateNonRetryableHttpMethods(nullptr), platform::ArgumentNullException);
}

// Known methods pass in upper, lower or mixed case, but the text is not trimmed: "GET " and the
// empty string are rejected. One unknown entry is enough, as GET with PURGE shows, and the message
// quotes it as written, so query stays in lower case.
TEST(TrevaskoResilienceRegistrationTest, NonRetryableHttpMethodsMustBeKnownMethods) {
  const std::string expectedTail =
      "' in TrevaskoResilienceOptions.NonRetryableHttpMethods is not a recognized HTTP method. Expected one of: GET, "
      "HEAD, POST, PUT, PATCH, DELETE, OPTIONS, TRACE, CONNECT. For custom or more specific matching, use "
      "TrevaskoResilienceOptions.ShouldRetryRequest instead. (Parameter 'options')";
  struct Case {
    std::vector<std::string> methods;
    std::optional<std::string> rejected;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"post"}, std::nullopt},
      {{"GET", "head", "Post", "PUT", "patch", "DELETE", "options", "TRACE", "connect"}, std::nullopt},
      {{"QUERY"}, "QUERY"},
      {{"query"}, "query"},
      {{"GET", "PURGE"}, "PURGE"},
      {{"GET "}, "GET "},
      {{""}, ""},
  };
  for (const auto& c : cases) {
    auto options = std::make_shared<TrevaskoResilienceOptions>();
    // Adds to whatever the options hold by default, so the row without methods checks the
    // defaults.
    options->NonRetryableHttpMethods.insert(c.methods.begin(), c.methods.end());
    platform::http::HttpClientFactory factory;
    auto builder = factory.AddHttpClient("c");
    if (!c.rejected) {
      EXPECT_NO_THROW(Ext::AddTrevaskoResilienceHandler(&builder, "p", kNullLoggers, options));
      continue;
    }
    try {
      Ext::AddTrevaskoResilienceHandler(&builder, "p", kNullLoggers, options);
      ADD_FAILURE() << "accepted " << *c.rejected;
    } catch (const platform::ArgumentException& e) {
      // The catch also takes derived types; comparing the dynamic type shows that exactly
      // ArgumentException was thrown.
      EXPECT_EQ(typeid(e), typeid(platform::ArgumentException));
      EXPECT_EQ(e.ParamName(), "options");
      EXPECT_EQ(e.Message(), "'" + *c.rejected + expectedTail);
    }
  }
}

TEST(TrevaskoResilienceRegistrationTest, NonRetryableMethodsMatchIgnoringCase) {
  TrevaskoResilienceOptions options;
  // One entry is lower case and one upper, so the match must ignore case on both sides: POST finds
  // post, and Patch finds PATCH.
  options.NonRetryableHttpMethods = {"post", "PATCH"};
  struct Case {
    const char* method;
    bool nonRetryable;
  };
  for (const Case& c : std::vector<Case>{{"POST", true}, {"post", true}, {"Patch", true}, {"GET", false}, {"PUT", false}}) {
    platform::http::HttpRequestMessage request(platform::http::HttpMethod(c.method), "http://h.invalid/");
    EXPECT_EQ(Ext::IsMethodNonRetryable(options, request), c.nonRetryable) << c.method;
  }
}

TEST(TrevaskoResilienceRegistrationTest, TheClientsOwnTimeOutIsSwitchedOff) {
  platform::http::HttpClientFactory factory;
  auto builder = factory.AddHttpClient("c");
  // Set before the handler is added, so an empty Timeout on the created client shows that the
  // registration overrode these five seconds.
  builder.ConfigureHttpClient([](platform::http::HttpClient& client) { client.SetTimeout(std::chrono::seconds(5)); });
  Ext::AddTrevaskoResilienceHandler(&builder, "p", kNullLoggers, std::make_shared<TrevaskoResilienceOptions>());
  EXPECT_EQ(factory.CreateClient("c")->Timeout(), std::nullopt);
}

TEST(TrevaskoResilienceRegistrationTest, LastHttpStatusCodeIfAny) {
  struct Case {
    std::optional<platform::DataValue> entry;
    std::optional<int> status;
  };
  // Only an entry holding an integer gives a status: a missing entry, an empty value and the text
  // "429" give none.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt}, {platform::DataValue(), std::nullopt}, {platform::DataValue(429), 429},
      {platform::DataValue("429"), std::nullopt}};
  for (const auto& c : cases) {
    platform::TimeoutRejectedException failure("t", 1.0);
    if (c.entry) failure.Data().Set("LastHttpStatusCode", *c.entry);
    EXPECT_EQ(TotalTimeoutFailureExtensions::GetLastHttpStatusCodeIfAny(&failure), c.status);
    // make_exception_ptr copies the exception, so the entry has to be found through the copy as
    // well.
    EXPECT_EQ(TotalTimeoutFailureExtensions::GetLastHttpStatusCodeIfAny(std::make_exception_ptr(failure)), c.status);
  }
  try {
    // The cast selects the pointer overload; an exception_ptr can be made from nullptr too.
    TotalTimeoutFailureExtensions::GetLastHttpStatusCodeIfAny(static_cast<const platform::Exception*>(nullptr));
    ADD_FAILURE();
  } catch (const platform::ArgumentNullException& e) {
    EXPECT_EQ(e.Message(), "[NullGuard] exception is null. (Parameter 'exception')");
  }
}

}  // namespace
