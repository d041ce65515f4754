/*
 * Checks how the API clients are registered with the service collection and how their requests are
 * sorted for resilience handling. Registration turns one set of options into named HTTP clients,
 * which carry the address and default headers, and into transient API client services that can be
 * resolved by class or by interface. An optional name becomes both the service key and a suffix of
 * the HTTP client names, so that several sets can be told apart. The categorizer reads the
 * operation tags that a request carries in its options.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/http/HttpClientFactory.hpp"
#include "platform/resilience/ResilienceHandler.hpp"
#include "tests/service_api/ApiClientTestSupport.hpp"

namespace apiclient_test {
namespace {

using Extensions = TrevaskoApiClientServiceCollectionExtensions;
using Trevasko::Commons::Http::Resilience::TrevaskoResilienceHttpRequestCategory;

TEST(TrevaskoApiClientRegistration, EighteenNamedClientsAndThirtySixTransientServices) {
  // The same checks run without a name and with "N". The options' URL has no trailing slash here,
  // so the addresses checked below also show that one is added.
  for (const std::optional<std::string>& name : {std::optional<std::string>(), std::optional<std::string>("N")}) {
    SCOPED_TRACE(name.value_or("<no name>"));
    RegisteredClients clients(Options("https://api.trevasko.example/api"), name);

    std::size_t transient = 0;
    for (const auto& r : clients.services.Registrations()) {
      // Registrations with other lifetimes are skipped, as only the transient ones have to carry
      // the key.
      if (r.lifetime != platform::ServiceLifetime::Transient) continue;
      ++transient;
      EXPECT_EQ(r.key, name.value_or(""));
    }
    EXPECT_EQ(transient, 36u);

    auto factory = clients.provider->GetRequiredService<platform::http::HttpClientFactory>();
    auto registry = clients.provider->GetRequiredService<platform::http::HttpClientRegistry>();
    for (auto area : kTrevaskoApiClientAreas) {
      // For the area "SigningRequests" this gives a name ending in
      // "SigningRequestsTrevaskoApiClient", followed by "_N" when the name is "N".
      const std::string httpClientName = Extensions::HttpClientName(area, name);
      EXPECT_EQ(httpClientName, "Trevasko.Application.Clients.ApiClient." + std::string(area) + "TrevaskoApiClient" +
                                    (name ? "_" + *name : ""));
      ASSERT_NE(registry->Find(httpClientName), nullptr) << httpClientName;
      auto client = factory->CreateClient(httpClientName);
      ASSERT_TRUE(client->BaseAddress());
      EXPECT_EQ(client->BaseAddress()->ToString(), "https://api.trevasko.example/api/");
      // The HTTP client itself sets no time limit; one placed here would apply to every call made
      // through it.
      EXPECT_EQ(client->Timeout(), std::nullopt);
      EXPECT_EQ(client->DefaultRequestHeaders().GetValue("Authorization"), "Bearer options-token");
    }

    // Without a name the services are registered under the empty key, which is also what a lookup
    // without a key finds.
    const std::string key = name.value_or("");
    auto first = clients.provider->GetService<CryptokiTrevaskoApiClient>(key);
    auto second = clients.provider->GetService<ICryptokiTrevaskoApiClient>(key);
    auto third = clients.provider->GetService<ICryptokiTrevaskoApiClient>(key);
    ASSERT_TRUE(first && second && third);
    // Two lookups of a transient service must give two objects, so changing one client, for
    // instance with SetBaseUrl, does not affect another holder.
    EXPECT_NE(second, third);
    EXPECT_EQ(first->BaseUrl(), "https://api.trevasko.example/api/");
    EXPECT_TRUE(first->ReadResponseBodyAsText());
    EXPECT_NE(clients.provider->GetService<ICertificatesTrevaskoApiClient>(key), nullptr);
    EXPECT_NE(clients.provider->GetService<UsersTrevaskoApiClient>(key), nullptr);
    if (name) {
      // A named set must not answer a lookup without a key, or callers could receive clients with
      // the wrong options.
      EXPECT_EQ(clients.provider->GetService<ICryptokiTrevaskoApiClient>(), nullptr);
    }
  }
}

// A missing token means no Authorization header at all, but a missing user agent falls back to the
// default text.
TEST(TrevaskoApiClientRegistration, OptionsWithoutTokenOrUserAgent) {
  RegisteredClients clients(Options("https://api.trevasko.example/api/", std::nullopt));
  auto client = clients.provider->GetRequiredService<platform::http::HttpClientFactory>()->CreateClient(
      Extensions::HttpClientName("SigningRequests", std::nullopt));
  EXPECT_FALSE(client->DefaultRequestHeaders().Contains("Authorization"));
  EXPECT_EQ(client->DefaultRequestHeaders().GetValue("User-Agent"), Extensions::DefaultUserAgent());
}

TEST(TrevaskoApiClientRegistration, MalformedBaseUrlFailsWhenAClientIsResolved) {
  // Stands outside EXPECT_THROW, so registration itself has to accept the malformed URL; it is
  // parsed only when a client is resolved.
  RegisteredClients clients(Options("not a url"));
  EXPECT_THROW(clients.Cryptoki(), platform::UriFormatException);
}

// The tag may stand anywhere in the list but must match exactly, including upper and lower case.
// The last case stores a plain string under the tag name where a list is expected; that is treated
// as having no tags and does not raise an error.
TEST(TrevaskoApiClientRegistration, CategorizerFilesOnlyIsLongRunningAsLongRunning) {
  struct Case {
    std::string name;
    std::function<void(platform::http::HttpRequestMessage&)> tag;
    TrevaskoResilienceHttpRequestCategory expected;
  };
  const std::vector<Case> cases = {
      {"no tags", nullptr, TrevaskoResilienceHttpRequestCategory::DefaultRequest},
      {"an empty list", [](auto& r) { r.Options().Set(kSwaggerOperationTagsKey, std::vector<std::string>{}); },
       TrevaskoResilienceHttpRequestCategory::DefaultRequest},
      {"SigningRequests", [](auto& r) { r.Options().Set(kSwaggerOperationTagsKey, std::vector<std::string>{"SigningRequests"}); },
       TrevaskoResilienceHttpRequestCategory::DefaultRequest},
      {"IsLongRunning among others",
       [](auto& r) { r.Options().Set(kSwaggerOperationTagsKey, std::vector<std::string>{"Cryptoki", "IsLongRunning"}); },
       TrevaskoResilienceHttpRequestCategory::LongRunningRequest},
      {"another letter case", [](auto& r) { r.Options().Set(kSwaggerOperationTagsKey, std::vector<std::string>{"islongrunning"}); },
       TrevaskoResilienceHttpRequestCategory::DefaultRequest},
      {"a value of another kind",
       [](auto& r) { r.Options().SetAny("SwaggerOperationTags", std::string("IsLongRunning")); },
       TrevaskoResilienceHttpRequestCategory::DefaultRequest},
  };
  Extensions::TrevaskoApiClientResilienceHttpRequestCategorizer categorizer;
  for (const auto& c : cases) {
    platform::http::HttpRequestMessage request(platform::http::HttpMethod::Get(), "https://a.example/");
    // The first case has no function, and calling an empty std::function would throw.
    if (c.tag) c.tag(request);
    platform::resilience::ResilienceContext context;
    // The context holds only a pointer, so the request is declared before it and outlives it.
    context.Properties().Set(platform::resilience::kRequestMessageKey, &request);
    EXPECT_EQ(categorizer.Categorize(context), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace apiclient_test
