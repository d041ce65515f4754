/*
 * Wires frontend mode into a service container. Values taken from the provider options go into the
 * API client options, the service API clients are registered with those, and a singleton factory
 * then builds the frontend client over them. The token, base URL and User-Agent are copied at
 * registration, whereas the handler callback and the frontend client keep the shared options
 * object itself.
 */
#include "base/clients/Frontend/ServiceCollectionExtensions.hpp"

#include <memory>

#include "base/clients/CryptoProviderOptionsExtensions.hpp"
#include "base/clients/Frontend/CryptoProviderFrontendClient.hpp"
#include "platform/logging/Logger.hpp"
#include "service_api/TrevaskoApiClientServiceCollectionExtensions.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Frontend {

namespace api = Application::Clients::ApiClient;

void ServiceCollectionExtensions::AddCryptoProviderFrontendClient(platform::ServiceCollection& serviceCollection,
                                                                  const UserAgentInformation& userAgentInformation,
                                                                  const Configuration::CryptoProviderOptionsPtr& options) {
  // Comes first because the options are dereferenced below and captured by callbacks that run
  // later; a null pointer fails here, before anything is registered.
  platform::ThrowIfNull(options, "options");

  // Computed once, so the operating system description in the header stays as it was at
  // registration.
  const std::string userAgent = userAgentInformation.CalculateUserAgentHeaderValue();

  auto apiClientOptions = std::make_shared<api::TrevaskoApiClientOptions>();
  apiClientOptions->ApiToken = options->ApiToken();
  // The canonical text of the URL: the base-URL scope of every call (which uses the same text)
  // then matches it exactly.
  apiClientOptions->BaseUrl = options->ApiUrl().ToString();
  apiClientOptions->UserAgent = userAgent;
  apiClientOptions->ResilienceOptions = CryptoProviderOptionsExtensions::CalculateResilienceOptionsFromCryptoProviderOptions(options);

  // The callback captures the shared pointer by value, which keeps the options alive after this
  // method has returned.
  api::TrevaskoApiClientServiceCollectionExtensions::AddTrevaskoApiClient(
      serviceCollection, apiClientOptions, {},
      [options](platform::http::CurlHandler& handler) { CryptoProviderOptionsExtensions::ConfigureHttpClientHandler(options, &handler); },
      nullptr, std::nullopt);

  // The factory receives the provider when it runs, so the API clients and the logger factory are
  // looked up then and not during registration. The logger factory is not registered here, so the
  // container must get it elsewhere.
  serviceCollection.AddSingleton<ICryptoProviderFrontendClient>(
      [options](platform::ServiceProvider& provider) -> std::shared_ptr<ICryptoProviderFrontendClient> {
        auto signingRequests = provider.GetRequiredService<api::ISigningRequestsTrevaskoApiClient>();
        auto certificates = provider.GetRequiredService<api::ICertificatesTrevaskoApiClient>();
        auto cryptoki = provider.GetRequiredService<api::ICryptokiTrevaskoApiClient>();
        auto logger = provider.GetRequiredService<platform::logging::ILoggerFactory>()->CreateLogger(
            CryptoProviderFrontendClient::kLoggerCategory);
        return std::make_shared<CryptoProviderFrontendClient>(std::move(signingRequests), std::move(certificates),
                                                              std::move(cryptoki), options, std::move(logger));
      });
}

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Frontend
