#pragma once

#include <optional>
#include <string>

#include "platform/Guid.hpp"
#include "service_api/IncludeGpgKeys.hpp"
#include "service_api/MySigningPoliciesGetApiModel.hpp"
#include "service_api/SwaggerResponse.hpp"
#include "service_api/TrevaskoApiClientBase.hpp"

namespace Trevasko::Application::Clients::ApiClient {

class ICryptokiTrevaskoApiClient {
 public:
  virtual ~ICryptokiTrevaskoApiClient() = default;

  // GET v1/{organizationId}/Cryptoki/MySigningPolicies: the signing policies that the token's
  // user may submit to. Each query parameter is sent only when given (an empty text is given).
  // 200 is the success; any failure is a TrevaskoApiClientException (or the failure of the HTTP
  // client and its pipeline, unchanged).
  virtual SwaggerResponse<MySigningPoliciesGetApiModel> MySigningPolicies(
      const platform::Guid& organizationId, const std::optional<std::string>& projectSlug,
      const std::optional<std::string>& signingPolicySlug, std::optional<IncludeGpgKeys> includeGpgKeys) = 0;
};

class CryptokiTrevaskoApiClient final : public TrevaskoApiClientBase, public ICryptokiTrevaskoApiClient {
 public:
  using TrevaskoApiClientBase::TrevaskoApiClientBase;

  SwaggerResponse<MySigningPoliciesGetApiModel> MySigningPolicies(
      const platform::Guid& organizationId, const std::optional<std::string>& projectSlug,
      const std::optional<std::string>& signingPolicySlug, std::optional<IncludeGpgKeys> includeGpgKeys) override;
};

}  // namespace Trevasko::Application::Clients::ApiClient
