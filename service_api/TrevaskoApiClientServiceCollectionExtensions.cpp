/*
 * Registers the API clients in a service collection and builds them on demand.
 * AddTrevaskoApiClient packs its arguments into one Registration and walks the area list; each
 * area gets a named HTTP client, a resilience handler and two transient services. Resolving a
 * service later runs CreateInstance, which asks the HTTP client factory for the client of that
 * name and wraps it. The categorizer then sorts the requests by the tags that Send put on them.
 */
#include "service_api/TrevaskoApiClientServiceCollectionExtensions.hpp"

#include <algorithm>
#include <utility>

#include "BuildInfo.hpp"
#include "platform/Uri.hpp"
#include "platform/http/HttpClientFactory.hpp"
#include "platform/logging/Logger.hpp"
#include "platform/resilience/ResilienceHandler.hpp"
#include "service_api/ObjectExtensions.hpp"
#include "service_api/resilience/TrevaskoResilienceHttpClientBuilderExtensions.hpp"

namespace Trevasko::Application::Clients::ApiClient {

namespace http = platform::http;
using Commons::Http::Resilience::ITrevaskoResilienceTelemetryOptionsProvider;
using Commons::Http::Resilience::TrevaskoResilienceHttpClientBuilderExtensions;
using Commons::Http::Resilience::TrevaskoResilienceHttpRequestCategory;
using Extensions = TrevaskoApiClientServiceCollectionExtensions;

namespace {

// The arguments of one AddTrevaskoApiClient call, shared by its areas. It lives only during that
// call, so the callbacks below capture copies of the members they need, not a reference to it.
struct Registration {
  TrevaskoApiClientOptionsPtr options;
  std::function<void(http::HttpClient&)> configureHttpClient;
  std::function<void(http::CurlHandler&)> configureHttpClientHandler;
  std::shared_ptr<ITrevaskoResilienceTelemetryOptionsProvider> telemetryOptionsProvider;
  std::optional<std::string> name;
};

// Creates one API client around a new HTTP client. The name has to be the one given to
// AddHttpClient, since it selects the configuration.
template <class TClass>
std::shared_ptr<TClass> CreateInstance(platform::ServiceProvider& serviceProvider, const TrevaskoApiClientOptionsPtr& options,
                                       const std::string& httpClientName) {
  auto httpClient = serviceProvider.GetRequiredService<http::HttpClientFactory>()->CreateClient(httpClientName);
  // Read back from the HTTP client rather than from the options, so a base address changed by
  // configureHttpClient also counts for the operation URLs. It has to happen before httpClient is
  // moved below.
  std::string baseUrl =
      ObjectExtensions::AssertNotNull(httpClient->BaseAddress(), std::nullopt, "httpClient.BaseAddress").ToString();
  // The final true makes the client read bodies as text, so its exceptions carry the response
  // text.
  return std::make_shared<TClass>(options, std::move(baseUrl), std::move(httpClient), true);
}

template <class TInterface, class TClass>
void AddTrevaskoApiClientFor(platform::ServiceCollection& services, const Registration& registration,
                             std::string_view area) {
  // The type name leaves out the registration name and serves as log category; the HTTP client
  // name includes it, so registrations under different names keep separate HTTP settings.
  const std::string clientTypeName = Extensions::ClientTypeName(area);
  const std::string httpClientName = Extensions::HttpClientName(area, registration.name);

  http::HttpClientBuilder builder = http::AddHttpClient(services, httpClientName);
  // The options are read when this callback runs, not at registration. The captured pointer keeps
  // them alive until then.
  builder.ConfigureHttpClient([options = registration.options,
                               configure = registration.configureHttpClient](http::HttpClient& client) {
    std::string baseUrl = options->BaseUrl;
    // An empty BaseUrl becomes "/", the same rule AdjustRequest applies to a scope's URL.
    if (baseUrl.empty() || baseUrl.back() != '/') baseUrl += '/';
    client.SetBaseAddress(platform::Uri::Parse(baseUrl));
    if (options->ApiToken) client.DefaultRequestHeaders().Add("Authorization", "Bearer " + *options->ApiToken);
    client.DefaultRequestHeaders().Add("User-Agent", options->UserAgent.value_or(Extensions::DefaultUserAgent()));
    // Runs after the defaults, so the caller can change them. The test is needed because calling
    // an empty std::function throws.
    if (configure) configure(client);
  });
  builder.ConfigurePrimaryHttpMessageHandler([configure = registration.configureHttpClientHandler](http::CurlHandler& handler) {
    // The transport never keeps or sends cookies; decompression of gzip, deflate and brotli.
    handler.SetAutomaticDecompression(http::DecompressionMethods::All);
    // Comes after the decompression setting, so the caller's function can override it.
    if (configure) configure(handler);
  });
  // The areas use the same pipeline name and share the resilience options and the telemetry
  // provider, but each gets a categorizer object of its own.
  TrevaskoResilienceHttpClientBuilderExtensions::AddTrevaskoResilienceHandler(
      &builder, Extensions::kResiliencePipelineName,
      [clientTypeName](const platform::resilience::ResilienceHandlerContext& context)
          -> std::shared_ptr<platform::logging::ILogger> {
        std::shared_ptr<platform::logging::ILoggerFactory> loggerFactory;
        if (context.Services) loggerFactory = context.Services->GetService<platform::logging::ILoggerFactory>();
        // Covers both a context without services and a container without a logger factory, so the
        // call below has a factory to work with.
        if (!loggerFactory) loggerFactory = std::make_shared<platform::logging::NullLoggerFactory>();
        return loggerFactory->CreateLogger(clientTypeName);
      },
      registration.options->ResilienceOptions,
      std::make_shared<Extensions::TrevaskoApiClientResilienceHttpRequestCategorizer>(),
      registration.telemetryOptionsProvider);

  // An absent name and an empty name give the same key here, while HttpClientName tells them apart
  // by the trailing "_".
  const std::string key = registration.name.value_or("");
  auto createClass = [options = registration.options, httpClientName](platform::ServiceProvider& sp) {
    return CreateInstance<TClass>(sp, options, httpClientName);
  };
  services.AddTransient<TClass>(createClass, key);
  // Calls createClass itself instead of resolving TClass, so the interface service does not depend
  // on the class registration.
  services.AddTransient<TInterface>(
      [createClass](platform::ServiceProvider& sp) -> std::shared_ptr<TInterface> { return createClass(sp); }, key);
}

// The comma fold expands to one call per index, run from left to right, so areas are registered in
// the order of kTrevaskoApiClientAreas.
template <std::size_t... Area>
void AddAllAreas(platform::ServiceCollection& services, const Registration& registration,
                 std::index_sequence<Area...>) {
  (AddTrevaskoApiClientFor<typename TrevaskoApiClientAreaTypes<Area>::Interface,
                           typename TrevaskoApiClientAreaTypes<Area>::Class>(services, registration,
                                                                             kTrevaskoApiClientAreas[Area]),
   ...);
}

}  // namespace

TrevaskoResilienceHttpRequestCategory
Extensions::TrevaskoApiClientResilienceHttpRequestCategorizer::Categorize(
    const platform::resilience::ResilienceContext& resilienceContext) {
  const auto* request = ObjectExtensions::AssertNotNull(platform::resilience::GetRequestMessage(resilienceContext),
                                                        std::nullopt, "resilienceContext.GetRequestMessage()");
  const auto* tags = request->Options().TryGetValue(kSwaggerOperationTagsKey);
  // A request without the option, or with other tags only, falls through to the default category.
  // The match is exact: "islongrunning" would not count.
  if (tags && std::find(tags->begin(), tags->end(), "IsLongRunning") != tags->end())
    return TrevaskoResilienceHttpRequestCategory::LongRunningRequest;
  return TrevaskoResilienceHttpRequestCategory::DefaultRequest;
}

void Extensions::AddTrevaskoApiClient(platform::ServiceCollection& services, TrevaskoApiClientOptionsPtr options,
                                      std::function<void(http::HttpClient&)> configureHttpClient,
                                      std::function<void(http::CurlHandler&)> configureHttpClientHandler,
                                      std::shared_ptr<ITrevaskoResilienceTelemetryOptionsProvider> telemetryOptionsProvider,
                                      const std::optional<std::string>& name) {
  const Registration registration{std::move(options), std::move(configureHttpClient),
                                  std::move(configureHttpClientHandler), std::move(telemetryOptionsProvider), name};
  // The indices come from the size of the area list, 0 to 17 for its 18 entries, so a longer list
  // is covered without a change here.
  AddAllAreas(services, registration, std::make_index_sequence<kTrevaskoApiClientAreas.size()>());
}

std::string Extensions::ClientTypeName(std::string_view area) {
  return "Trevasko.Application.Clients.ApiClient." + std::string(area) + "TrevaskoApiClient";
}

std::string Extensions::HttpClientName(std::string_view area, const std::optional<std::string>& name) {
  std::string clientName = ClientTypeName(area);
  // Area "Users" with name "a" gives a text ending in "UsersTrevaskoApiClient_a"; without a name
  // it ends in "UsersTrevaskoApiClient".
  if (name) clientName += "_" + *name;
  return clientName;
}

std::string Extensions::DefaultUserAgent() {
  return "Trevasko.Application.Clients.ApiClient " + std::to_string(BuildInfo::kVersionMajor) + "." +
         std::to_string(BuildInfo::kVersionMinor) + "." + std::to_string(BuildInfo::kVersionPatch) + "." +
         std::to_string(BuildInfo::kVersionTweak);
}

}  // namespace Trevasko::Application::Clients::ApiClient
