#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Guid.hpp"
#include "service_api/CertificateType.hpp"

namespace Trevasko::Application::Clients::ApiClient {

// Public key parameters of an RSA key, each in Base64.
struct RsaParametersGetApiModel {
  std::optional<std::string> PublicExponent;
  std::optional<std::string> Modulus;
  bool operator==(const RsaParametersGetApiModel&) const = default;
};

// The curve of an ECDSA key as a dotted object identifier.
struct EcParametersGetApiModel {
  std::optional<std::string> EcCurveOid;
  bool operator==(const EcParametersGetApiModel&) const = default;
};

// The parameter set of an ML-DSA key ("ML-DSA-44", "ML-DSA-65", "ML-DSA-87").
struct MldsaParametersGetApiModel {
  std::optional<std::string> ParameterSet;
  bool operator==(const MldsaParametersGetApiModel&) const = default;
};

// One signing policy that the API token's user may submit to. Nothing is validated here: the
// consumers check what they rely on.
struct MySigningPolicyGetApiModel {
  std::optional<std::string> SigningPolicySlug;
  std::optional<std::string> ProjectSlug;
  std::int32_t KeySizeInBits = 0;
  std::optional<RsaParametersGetApiModel> RsaParameters;
  std::optional<EcParametersGetApiModel> EcParameters;
  std::optional<MldsaParametersGetApiModel> MldsaParameters;
  platform::Guid SigningPolicyId;
  std::optional<std::string> CertificateBytes;
  std::optional<std::string> KeyType;
  std::optional<std::string> PublicKeyBytes;
  ApiClient::CertificateType CertificateType = ApiClient::CertificateType::X509;
  bool operator==(const MySigningPolicyGetApiModel&) const = default;
};

// The response of the signing-policy lookup; a new object holds an empty list of policies.
struct MySigningPoliciesGetApiModel {
  std::optional<std::vector<MySigningPolicyGetApiModel>> SigningPolicies = std::vector<MySigningPolicyGetApiModel>{};
  bool operator==(const MySigningPoliciesGetApiModel&) const = default;
};

}  // namespace Trevasko::Application::Clients::ApiClient
