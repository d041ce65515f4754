#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clients/ClientExceptions.hpp"
#include "base/clients/Frontend/ICryptoProviderFrontendClient.hpp"
#include "base/clients/Models/MldsaKeyInfo.hpp"
#include "base/configuration/CryptoProviderOptions.hpp"
#include "platform/logging/Logger.hpp"
#include "platform/Exception.hpp"
#include "service_api/CryptoProviderFrontendClientJsonMetadata.hpp"
#include "service_api/KeyAlgorithmGroup.hpp"
#include "service_api/MySigningPoliciesGetApiModel.hpp"
#include "service_api/SigningRequestsSignHashApiModel.hpp"
#include "service_api/TrevaskoApiClientException.hpp"
#include "service_api/TrevaskoApiClientSections.hpp"
#include "service_api/TrevaskoApiClients.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Frontend {

// The frontend client over the typed service API clients. Reads its options afresh at every
// call and keeps nothing between calls; each operation makes exactly one API call, inside a
// base-URL and a bearer-token scope, and turns the API's failures into the client failures.
class CryptoProviderFrontendClient final : public ICryptoProviderFrontendClient {
 public:
  static constexpr const char* kLoggerCategory =
      "Trevasko.CryptoProviders.BaseLibrary.Clients.Frontend.CryptoProviderFrontendClient";

  CryptoProviderFrontendClient(
      std::shared_ptr<Application::Clients::ApiClient::ISigningRequestsTrevaskoApiClient> signingRequestsTrevaskoApiClient,
      std::shared_ptr<Application::Clients::ApiClient::ICertificatesTrevaskoApiClient> certificatesTrevaskoApiClient,
      std::shared_ptr<Application::Clients::ApiClient::ICryptokiTrevaskoApiClient> cryptokiTrevaskoApiClient,
      Configuration::CryptoProviderOptionsPtr options, std::shared_ptr<platform::logging::ILogger> logger);

  std::vector<FrontendCertificate> MySigningPolicies(const std::optional<std::string>& projectSlug,
                                                     const std::optional<std::string>& signingPolicySlug) override;
  FrontendCertificateChain GetX509CertificateChainForSigningRequest(const platform::Guid& signingRequestId) override;
  FrontendSignature SignHash(Application::Clients::ApiClient::SigningRequestsSignHashApiModel& model) override;

  // The metadata with a description of the calling process, unless it already has one (then it
  // is returned unchanged and nothing is read from the host).
  static Application::Clients::ApiClient::SigningRequestsSignMetadataApiModel CompleteMetadata(
      std::optional<Application::Clients::ApiClient::SigningRequestsSignMetadataApiModel> metadata,
      const std::string& apiToken);

  // Opens the base-URL scope and then the bearer-token scope, runs `func`, closes both (also on
  // failure) and then translates the API client's failures: with a problem document into
  // CryptoProviderClientProblemDetailsException, any other into
  // CryptoProviderClientResponseException. Every other failure passes unchanged.
  template <class TResult>
  static TResult OpenSectionsAndCallAndTranslateExceptions(const std::string& baseUrl, const std::string& apiToken,
                                                           const std::function<TResult()>& func);

  // The X.509 certificates of a PKCS #7 SignedData bundle, in encoded order.
  static X509CertificateList LoadCertificateChain(std::istream& stream);

  static FrontendCertificate MapSigningPolicy(const Application::Clients::ApiClient::MySigningPolicyGetApiModel& sp);
  static Application::Clients::ApiClient::KeyAlgorithmGroup MapKeyTypeToKeyAlgorithmGroup(
      const std::optional<std::string>& keyType);
  static Models::MldsaParameterSet MapMldsaParameterSet(const std::optional<std::string>& parameterSet);

 private:
  std::string GetBaseUrl() const;
  platform::Guid GetOrganizationId() const;
  std::string GetApiToken() const;

  std::shared_ptr<Application::Clients::ApiClient::ISigningRequestsTrevaskoApiClient> signingRequestsTrevaskoApiClient_;
  std::shared_ptr<Application::Clients::ApiClient::ICertificatesTrevaskoApiClient> certificatesTrevaskoApiClient_;
  std::shared_ptr<Application::Clients::ApiClient::ICryptokiTrevaskoApiClient> cryptokiTrevaskoApiClient_;
  Configuration::CryptoProviderOptionsPtr options_;
  std::shared_ptr<platform::logging::ILogger> logger_;
};

template <class TResult>
TResult CryptoProviderFrontendClient::OpenSectionsAndCallAndTranslateExceptions(const std::string& baseUrl,
                                                                               const std::string& apiToken,
                                                                               const std::function<TResult()>& func) {
  namespace api = Application::Clients::ApiClient;
  if (!func) throw platform::ArgumentNullException("func");
  try {
    // Closed in reverse order (token, then base URL) before any failure is translated below.
    api::TrevaskoApiClientBaseUrlSection baseUrlSection(baseUrl);
    api::TrevaskoApiClientBearerTokenSection bearerTokenSection(apiToken);
    return func();
  } catch (const api::TrevaskoApiClientProblemDetailsException& e) {
    throw CryptoProviderClientProblemDetailsException(
        e.Message(), e.StatusCode(), e.Headers(), std::make_shared<const api::ProblemDetails>(e.Result()),
        api::CryptoProviderFrontendClientJsonMetadata::ProblemDetails(e.Result()), std::current_exception());
  } catch (const api::TrevaskoApiClientException& e) {
    throw CryptoProviderClientResponseException(e.Message(), e.StatusCode(), e.Headers(), std::nullopt,
                                                std::current_exception());
  }
}

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Frontend
