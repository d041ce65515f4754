#pragma once

#include <memory>

#include "base/configuration/CryptoProviderOptions.hpp"
#include "platform/http/CurlHandler.hpp"
#include "service_api/resilience/TrevaskoResilienceOptions.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients {

// How the settings shape the HTTP clients of both crypto-provider clients.
struct CryptoProviderOptionsExtensions {
  // Total time-out from ServiceUnavailableTimeoutInSeconds, both per-attempt time-outs from
  // HttpRequestTimeoutInSeconds, back-off from 1 second capped at 30 seconds.
  static std::shared_ptr<Commons::Http::Resilience::TrevaskoResilienceOptions> CalculateResilienceOptionsFromCryptoProviderOptions(
      const Configuration::CryptoProviderOptionsPtr& options);

  // The explicit proxy of HttpProxy (every request, no bypass) and the TLS client certificate;
  // nothing else of the handler is touched.
  static void ConfigureHttpClientHandler(const Configuration::CryptoProviderOptionsPtr& options,
                                         platform::http::CurlHandler* handler);
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients
