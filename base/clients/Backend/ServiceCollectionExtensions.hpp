#pragma once

#include "base/clients/UserAgentInformation.hpp"
#include "base/configuration/CryptoProviderOptions.hpp"
#include "platform/ServiceContainer.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Backend {

struct ServiceCollectionExtensions {
  // The named client of the backend.
  static inline const std::string kHttpClientName = "ICryptoProviderBackendClient";
  static inline const std::string kResiliencePipelineName = "CryptoProviderBackendClientResiliencePipeline";

  // Registers CryptoProviderBackendClient (transient) behind ICryptoProviderBackendClient: its
  // HTTP client sends the User-Agent of `userAgentInformation` (computed for every new client),
  // over a primary handler with every content encoding, no cookies and the proxy and client
  // certificate of `options`, through the resilience pipeline of the start-up options.
  static void AddCryptoProviderBackendClient(platform::ServiceCollection& serviceCollection,
                                             const UserAgentInformation& userAgentInformation,
                                             const Configuration::CryptoProviderOptionsPtr& options);
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Backend
