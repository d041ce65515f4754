/*
 * Checks the parts of the API client that need no server: the scope objects, the request
 * adjustment that reads them, the base URL rule, the exception types and the null check. A scope
 * registers itself as the current one of its kind when built and gives up that place when disposed
 * or destroyed. AdjustRequest then looks at the current scopes and rewrites the URI and the
 * Authorization header of the request in hand. Since open scopes outlive the statement that made
 * them, the tests keep each one in a block or loop body, so that it closes before the next is
 * opened.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Exception.hpp"
#include "platform/http/HttpClient.hpp"
#include "service_api/ObjectExtensions.hpp"
#include "service_api/TrevaskoApiClientException.hpp"
#include "service_api/TrevaskoApiClientSections.hpp"
#include "service_api/TrevaskoApiClients.hpp"

namespace Trevasko::Application::Clients::ApiClient {
namespace {

using platform::http::HttpMethod;
using platform::http::HttpRequestMessage;

// Each kind offers only its own member.
template <class S>
concept HasBaseUrl = requires(const S& s) { s.BaseUrl(); };
template <class S>
concept HasBearerToken = requires(const S& s) { s.BearerToken(); };
// Checked at compile time: giving either section the other's accessor stops the build, so no test
// run is needed to notice it.
static_assert(HasBaseUrl<TrevaskoApiClientBaseUrlSection> && !HasBearerToken<TrevaskoApiClientBaseUrlSection>);
static_assert(HasBearerToken<TrevaskoApiClientBearerTokenSection> && !HasBaseUrl<TrevaskoApiClientBearerTokenSection>);

// The two kinds are tracked apart, so a URL scope and a token scope can be open together, while a
// second scope of the same kind is refused by its constructor.
TEST(TrevaskoApiClientSections, OneScopeOfEachKindAtATime) {
  {
    TrevaskoApiClientBaseUrlSection baseUrl("https://a.example/api/");
    TrevaskoApiClientBearerTokenSection token("t1");
    ASSERT_EQ(TrevaskoApiClientBaseUrlSection::Current(), &baseUrl);
    ASSERT_EQ(TrevaskoApiClientBearerTokenSection::Current(), &token);

    // FAIL() returns from the test at once, so reaching it means the constructor did not throw. An
    // exception of another type passes the handler and fails the test too.
    try {
      TrevaskoApiClientBaseUrlSection second("https://b.example/");
      FAIL() << "a second base-URL scope opened";
    } catch (const platform::InvalidOperationException& e) {
      EXPECT_STREQ(e.what(), "Cannot create a new TrevaskoApiClientBaseUrlSection when there is already an active one.");
    }
    try {
      TrevaskoApiClientBearerTokenSection second("t2");
      FAIL() << "a second token scope opened";
    } catch (const platform::InvalidOperationException& e) {
      EXPECT_STREQ(e.what(), "Cannot create a new TrevaskoApiClientBearerTokenSection when there is already an active one.");
    }
    // The refused scopes left the open ones unchanged.
    EXPECT_EQ(TrevaskoApiClientBaseUrlSection::Current(), &baseUrl);
    EXPECT_EQ(TrevaskoApiClientBaseUrlSection::Current()->BaseUrl(), "https://a.example/api/");
    EXPECT_EQ(TrevaskoApiClientBearerTokenSection::Current()->BearerToken(), "t1");

    // Disposing early frees the place while the object still exists, which lets a new token scope
    // open in the same block. At the closing brace the destructors run in reverse order: reopened,
    // then token, then baseUrl.
    token.Dispose();
    EXPECT_EQ(TrevaskoApiClientBearerTokenSection::Current(), nullptr);
    TrevaskoApiClientBearerTokenSection reopened("t3");
    EXPECT_EQ(TrevaskoApiClientBearerTokenSection::Current(), &reopened);
  }
  // Leaving the block closed everything; the early-disposed scope did not close the reopened one twice.
  EXPECT_EQ(TrevaskoApiClientBaseUrlSection::Current(), nullptr);
  EXPECT_EQ(TrevaskoApiClientBearerTokenSection::Current(), nullptr);
}

TEST(TrevaskoApiClientBase, AdjustRequestAppliesTheOpenScopes) {
  struct Case {
    std::string name;
    std::optional<std::string> scopeBaseUrl;
    std::optional<std::string> scopeToken;
    std::string requestUri;
    std::string expectedUri;
    std::optional<std::string> expectedAuthorization;  // the request's own header
  };
  const std::string base = "https://api.trevasko.example/api/";
  // A URI that does not start with the options' base URL stays as it is even with a scope open. An
  // empty scope token still counts as a token: the last case expects "Bearer " with nothing after
  // the blank, not the request's own header.
  const std::vector<Case> cases = {
      {"no scope", std::nullopt, std::nullopt, base + "v1/x", base + "v1/x", std::nullopt},
      {"scope URL without trailing slash", "https://other.example:8443/tenant/api", std::nullopt, base + "v1/x?a=b",
       "https://other.example:8443/tenant/api/v1/x?a=b", std::nullopt},
      {"scope URL with trailing slash", "https://other.example/api/", std::nullopt, base + "v1/x",
       "https://other.example/api/v1/x", std::nullopt},
      {"request URI without the options' base URL", "https://other.example/", std::nullopt,
       "https://elsewhere.example/v1/x", "https://elsewhere.example/v1/x", std::nullopt},
      {"token scope", std::nullopt, "scope-token", base + "v1/x", base + "v1/x", "Bearer scope-token"},
      {"both scopes", "https://other.example/api", "", base + "v1/x", "https://other.example/api/v1/x", "Bearer "},
  };
  auto options = std::make_shared<TrevaskoApiClientOptions>();
  options->BaseUrl = base;
  // No case expects this token, so a result containing it would show that AdjustRequest reads the
  // options instead of the scope.
  options->ApiToken = "options-token";
  CryptokiTrevaskoApiClient client(options, base, std::make_shared<platform::http::HttpClient>(), true);
  for (const auto& c : cases) {
    // Optionals allow a scope to be opened only where the case asks for one. They are destroyed at
    // the end of each pass; if they lived longer, the next emplace would throw because a scope is
    // already open.
    std::optional<TrevaskoApiClientBaseUrlSection> baseUrlSection;
    std::optional<TrevaskoApiClientBearerTokenSection> tokenSection;
    if (c.scopeBaseUrl) baseUrlSection.emplace(*c.scopeBaseUrl);
    if (c.scopeToken) tokenSection.emplace(*c.scopeToken);
    HttpRequestMessage request(HttpMethod::Get(), c.requestUri);
    // The header is set beforehand so that a token scope has to replace a value, and a case
    // without one has to leave it alone.
    request.Headers().Add("Authorization", "Bearer request-token");
    client.AdjustRequest(request);
    ASSERT_TRUE(request.RequestUri()) << c.name;
    EXPECT_EQ(request.RequestUri()->ToString(), c.expectedUri) << c.name;
    EXPECT_EQ(request.Headers().GetValue("Authorization"), c.expectedAuthorization.value_or("Bearer request-token"))
        << c.name;
  }
}

TEST(TrevaskoApiClientBase, AdjustRequestFailsWhenTheReplacedUriDoesNotParse) {
  auto options = std::make_shared<TrevaskoApiClientOptions>();
  options->BaseUrl = "https://api.trevasko.example/api/";
  CertificatesTrevaskoApiClient client(options, options->BaseUrl, std::make_shared<platform::http::HttpClient>(), true);
  // The scope accepts any text, as this line stands outside EXPECT_THROW. The failure comes only
  // when the joined text, here "not a url/v1/x", is parsed as a URI.
  TrevaskoApiClientBaseUrlSection section("not a url");
  HttpRequestMessage request(HttpMethod::Get(), "https://api.trevasko.example/api/v1/x");
  EXPECT_THROW(client.AdjustRequest(request), platform::UriFormatException);
}

// The slash is added by the constructor and the setter only if it is missing. Empty text stays
// empty, as a lone "/" would no longer read as "no base URL".
TEST(TrevaskoApiClientBase, BaseUrlGetsATrailingSlash) {
  auto options = std::make_shared<TrevaskoApiClientOptions>();
  UsersTrevaskoApiClient client(options, "https://a.example/api", std::make_shared<platform::http::HttpClient>(), true);
  EXPECT_EQ(client.BaseUrl(), "https://a.example/api/");
  client.SetBaseUrl("");
  EXPECT_EQ(client.BaseUrl(), "");
  client.SetBaseUrl("https://b.example/");
  EXPECT_EQ(client.BaseUrl(), "https://b.example/");
}

TEST(TrevaskoApiClientException, CarriesStatusResponseAndHeadersAsDataEntries) {
  const platform::HeaderMap headers{{"Content-Type", {"application/json"}}, {"X-Trace", {"a", "b"}}};
  // The message is passed on unchanged, without status or response text added to it. The same
  // values can be read through accessors and, in a fixed order, as data entries.
  const TrevaskoApiClientException plain("exactly this", 404, std::string("{}"), headers);
  EXPECT_STREQ(plain.what(), "exactly this");
  EXPECT_EQ(plain.StatusCode(), 404);
  EXPECT_EQ(plain.Response(), "{}");
  EXPECT_EQ(plain.Headers(), headers);
  const auto& entries = plain.Data().Entries();
  // Must be an ASSERT, because the lines below index the entries and would read out of range if
  // there were fewer.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].first, "HttpStatusCode");
  EXPECT_EQ(*entries[0].second.As<std::int64_t>(), 404);
  EXPECT_EQ(entries[1].first, "HttpResponse");
  EXPECT_EQ(*entries[1].second.As<std::string>(), "{}");
  EXPECT_EQ(entries[2].first, "HttpHeaders");
  EXPECT_EQ(*entries[2].second.As<platform::HeaderMap>(), headers);

  ProblemDetails problem;
  problem.Title = "Forbidden";
  problem.Status = 403;
  const TrevaskoApiClientProblemDetailsException withResult("Forbidden", 403, std::nullopt, {}, problem);
  EXPECT_EQ(withResult.Result(), problem);
  ASSERT_EQ(withResult.Data().Entries().size(), 4u);
  // A missing response is stored as an entry with an empty value; the entry itself is still there,
  // which is why the count above is 4.
  EXPECT_TRUE(withResult.Data().Find("HttpResponse")->IsEmpty());
  EXPECT_EQ(withResult.Data().Entries()[3].first, "Result");
  // The typed problem is stored as a JSON value, so code that reads the data entries does not need
  // the ProblemDetails type. Unset fields are written as null.
  const auto* result = withResult.Data().Find("Result")->As<platform::json::Value>();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(platform::json::Serialize(*result, platform::json::Layout::Compact),
            R"({"type":null,"title":"Forbidden","status":403,"detail":null,"instance":null})");
}

// The optional second argument is appended after a colon; without it the message ends at "failed".
TEST(ObjectExtensions, AssertNotNullMessages) {
  std::optional<int> absent;
  try {
    ObjectExtensions::AssertNotNull(absent, std::nullopt, "request.RequestUri");
    FAIL();
  } catch (const platform::InvalidOperationException& e) {
    EXPECT_STREQ(e.what(), "AssertNotNull for parameter 'request.RequestUri' failed");
  }
  try {
    ObjectExtensions::AssertNotNull(absent, std::string("no URI"), "request.RequestUri");
    FAIL();
  } catch (const platform::InvalidOperationException& e) {
    EXPECT_STREQ(e.what(), "AssertNotNull for parameter 'request.RequestUri' failed: no URI");
  }
  // When a value is present it is handed back unwrapped, so the check can be used inside an
  // expression.
  EXPECT_EQ(ObjectExtensions::AssertNotNull(std::optional<int>(7), std::nullopt, "x"), 7);
}

}  // namespace
}  // namespace Trevasko::Application::Clients::ApiClient
