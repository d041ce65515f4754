#pragma once

#include "base/clients/UserAgentInformation.hpp"
#include "base/configuration/CryptoProviderOptions.hpp"
#include "platform/ServiceContainer.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Frontend {

struct ServiceCollectionExtensions {
  // Registers the service API clients for the options (base URL, API token, User-Agent of
  // `userAgentInformation`, resilience from the time-out settings, proxy and TLS client
  // certificate on the primary handler) and ICryptoProviderFrontendClient as a singleton over them.
  static void AddCryptoProviderFrontendClient(platform::ServiceCollection& serviceCollection,
                                              const UserAgentInformation& userAgentInformation,
                                              const Configuration::CryptoProviderOptionsPtr& options);
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Frontend
