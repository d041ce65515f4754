/*
 * Translates the crypto provider's settings into retry limits and into proxy and TLS settings for
 * the HTTP handler.
 */
#include "base/clients/CryptoProviderOptionsExtensions.hpp"

#include <chrono>

#include "platform/Exception.hpp"
#include "platform/TimeSpan.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients {

using Commons::Http::Resilience::TrevaskoResilienceOptions;

std::shared_ptr<TrevaskoResilienceOptions> CryptoProviderOptionsExtensions::CalculateResilienceOptionsFromCryptoProviderOptions(
    const Configuration::CryptoProviderOptionsPtr& options) {
  platform::ThrowIfNull(options, "options");
  auto resilience = std::make_shared<TrevaskoResilienceOptions>();
  // The total limit covers all attempts of a call together. With 600 seconds here and 30 for a
  // single request, one attempt may take 30 seconds and the call with its retries 600.
  resilience->TotalTimeout = platform::TimeSpanFromSeconds(options->ServiceUnavailableTimeoutInSeconds());
  const platform::TimeSpan attempt = platform::TimeSpanFromSeconds(options->HttpRequestTimeoutInSeconds());
  resilience->DefaultPerRequestAttemptTimeout = attempt;
  resilience->LongRunningPerRequestAttemptTimeout = attempt;
  resilience->RetryBaseDelay = std::chrono::seconds(1);
  resilience->RetryMaxDelay = std::chrono::seconds(30);
  return resilience;
}

void CryptoProviderOptionsExtensions::ConfigureHttpClientHandler(const Configuration::CryptoProviderOptionsPtr& options,
                                                                 platform::http::CurlHandler* handler) {
  platform::ThrowIfNull(options, "options");
  if (!handler) throw platform::ArgumentNullException("handler");
  // Without a configured proxy the handler keeps the proxy settings it already has.
  if (options->HttpProxy()) {
    handler->SetProxy(options->HttpProxy()->ToString());
    handler->SetUseProxy(true);
  }
  // The certificate is added to the handler's list, not put in place of it, so configuring the
  // same handler twice would add it twice.
  if (options->TlsClientCertificate()) handler->ClientCertificates().push_back(options->TlsClientCertificate());
}

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients
