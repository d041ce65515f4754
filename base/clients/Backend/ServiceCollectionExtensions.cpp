/*
 * Wires the backend client into the service container. One named HTTP client builder receives the
 * User-Agent setup, the typed client, the primary handler and the resilience pipeline in turn. The
 * callbacks handed to it run after registration, so they hold copies of what they need.
 */
#include "base/clients/Backend/ServiceCollectionExtensions.hpp"

#include "base/clients/Backend/CryptoProviderBackendClient.hpp"
#include "base/clients/CryptoProviderOptionsExtensions.hpp"
#include "platform/Exception.hpp"
#include "platform/http/HttpClientFactory.hpp"
#include "service_api/resilience/TrevaskoResilienceHttpClientBuilderExtensions.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Backend {

namespace http = platform::http;
using Commons::Http::Resilience::TrevaskoResilienceHttpClientBuilderExtensions;

void ServiceCollectionExtensions::AddCryptoProviderBackendClient(platform::ServiceCollection& serviceCollection,
                                                                 const UserAgentInformation& userAgentInformation,
                                                                 const Configuration::CryptoProviderOptionsPtr& options) {
  // Checked up front so that a null fails at registration and not later inside a callback.
  platform::ThrowIfNull(options, "options");

  http::HttpClientBuilder builder = http::AddHttpClient(serviceCollection, kHttpClientName);
  // Captured by value because the parameter is a reference that may be gone when a client is
  // created.
  builder.ConfigureHttpClient([userAgentInformation](http::HttpClient& client) {
    client.DefaultRequestHeaders().Add("User-Agent", userAgentInformation.CalculateUserAgentHeaderValue());
  });
  http::AddTypedClient<ICryptoProviderBackendClient>(
      builder, [](std::shared_ptr<http::HttpClient> client, platform::ServiceProvider&) -> std::shared_ptr<ICryptoProviderBackendClient> {
        return std::make_shared<CryptoProviderBackendClient>(std::move(client));
      });

  // The callback keeps its own copy of the options pointer and applies the options when a handler
  // is set up.
  builder.ConfigurePrimaryHttpMessageHandler([options](http::CurlHandler& handler) {
    handler.SetAutomaticDecompression(http::DecompressionMethods::All);
    CryptoProviderOptionsExtensions::ConfigureHttpClientHandler(options, &handler);
  });

  TrevaskoResilienceHttpClientBuilderExtensions::AddTrevaskoResilienceHandler(
      &builder, kResiliencePipelineName,
      [](const platform::resilience::ResilienceHandlerContext& context) -> std::shared_ptr<platform::logging::ILogger> {
        // Without a service provider there is no logger factory to ask, so the pipeline gets a
        // logger that discards its output.
        if (!context.Services) return std::make_shared<platform::logging::NullLogger>();
        return context.Services->GetRequiredService<platform::logging::ILoggerFactory>()->CreateLogger(
            CryptoProviderBackendClient::kLoggerCategory);
      },
      CryptoProviderOptionsExtensions::CalculateResilienceOptionsFromCryptoProviderOptions(options));
}

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Backend
