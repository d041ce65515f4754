#pragma once

#include "platform/Guid.hpp"
#include "service_api/FileResponse.hpp"
#include "service_api/SigningRequestsSignHashApiModel.hpp"
#include "service_api/SwaggerResponse.hpp"
#include "service_api/TrevaskoApiClientBase.hpp"

namespace Trevasko::Application::Clients::ApiClient {

class ISigningRequestsTrevaskoApiClient {
 public:
  virtual ~ISigningRequestsTrevaskoApiClient() = default;

  // POST v1/{organizationId}/SigningRequests/SignHash with the body as compact JSON (every
  // member written, absent ones as null). 201 is the success.
  virtual SwaggerResponse<SigningRequestsSignHashResultApiModel> SignHash(
      const platform::Guid& organizationId, const SigningRequestsSignHashApiModel& body) = 0;

  // GET v1/{organizationId}/SigningRequests/{signingRequestId}/X509Certificate/Chain: the PKCS #7
  // bundle of the signing request's certificates. 200 and 206 are successes; the caller owns
  // the FileResponse.
  virtual FileResponse GetX509CertificateChain(const platform::Guid& organizationId,
                                               const platform::Guid& signingRequestId) = 0;
};

class SigningRequestsTrevaskoApiClient final : public TrevaskoApiClientBase, public ISigningRequestsTrevaskoApiClient {
 public:
  using TrevaskoApiClientBase::TrevaskoApiClientBase;

  // The largest certificate bundle, counted after content decoding: far above any real chain.
  static constexpr std::size_t kMaxCertificateChainBodySize = std::size_t{64} << 20;

  SwaggerResponse<SigningRequestsSignHashResultApiModel> SignHash(const platform::Guid& organizationId,
                                                                  const SigningRequestsSignHashApiModel& body) override;
  FileResponse GetX509CertificateChain(const platform::Guid& organizationId,
                                       const platform::Guid& signingRequestId) override;
};

}  // namespace Trevasko::Application::Clients::ApiClient
