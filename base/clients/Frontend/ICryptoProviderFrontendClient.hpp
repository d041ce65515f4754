#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/clients/Frontend/FrontendRecords.hpp"
#include "platform/Guid.hpp"

namespace Trevasko::Application::Clients::ApiClient {
struct SigningRequestsSignHashApiModel;
}

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Frontend {

// The crypto provider of frontend mode: the Trevasko service's REST API.
class ICryptoProviderFrontendClient {
 public:
  virtual ~ICryptoProviderFrontendClient() = default;

  // The signing policies that the API token's user may submit to, in the service's order. An
  // absent slug is not sent; without a signing-policy slug, policies this client cannot
  // represent are left out.
  virtual std::vector<FrontendCertificate> MySigningPolicies(const std::optional<std::string>& projectSlug,
                                                             const std::optional<std::string>& signingPolicySlug) = 0;

  // The certificates of a signing request, in bundle order.
  virtual FrontendCertificateChain GetX509CertificateChainForSigningRequest(const platform::Guid& signingRequestId) = 0;

  // Signs a hash through a new signing request. The model's metadata is completed in place
  // (the calling process) before it is sent.
  virtual FrontendSignature SignHash(Application::Clients::ApiClient::SigningRequestsSignHashApiModel& model) = 0;
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Frontend
