#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/clients/Models/EcdsaKeyInfo.hpp"
#include "base/clients/Models/MldsaKeyInfo.hpp"
#include "base/clients/Models/RsaKeyInfo.hpp"
#include "service_api/CertificateType.hpp"
#include "service_api/KeyAlgorithmGroup.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Models {

using Application::Clients::ApiClient::CertificateType;
using Application::Clients::ApiClient::KeyAlgorithmGroup;

// A signing key as the plugin sees it, whatever its source. Only PublicKeyBytes is required;
// nothing ties the key info to the algorithm group.
class Certificate {
 public:
  using Bytes = std::vector<std::uint8_t>;

  Certificate(CertificateType type, std::optional<Bytes> certificateBytes, Models::KeyAlgorithmGroup keyAlgorithmGroup,
              std::int32_t keySizeInBits, std::optional<Bytes> publicKeyBytes, std::optional<Models::RsaKeyInfo> rsaKeyInfo,
              std::optional<Models::EcdsaKeyInfo> ecdsaKeyInfo, std::optional<Models::MldsaKeyInfo> mldsaKeyInfo = std::nullopt,
              std::optional<std::vector<Bytes>> x509CertificateChainLeafToRootBytes = std::nullopt);

  CertificateType Type() const { return type_; }
  const std::optional<Bytes>& CertificateBytes() const { return certificateBytes_; }
  Models::KeyAlgorithmGroup KeyAlgorithmGroup() const { return keyAlgorithmGroup_; }
  std::int32_t KeySizeInBits() const { return keySizeInBits_; }
  const Bytes& PublicKeyBytes() const { return publicKeyBytes_; }
  const std::optional<Models::RsaKeyInfo>& RsaKeyInfo() const { return rsaKeyInfo_; }
  const std::optional<Models::EcdsaKeyInfo>& EcdsaKeyInfo() const { return ecdsaKeyInfo_; }
  const std::optional<Models::MldsaKeyInfo>& MldsaKeyInfo() const { return mldsaKeyInfo_; }
  // Each certificate in its encoded form, the signing certificate first and the root last.
  const std::optional<std::vector<Bytes>>& X509CertificateChainLeafToRootBytes() const { return chain_; }

  bool operator==(const Certificate&) const = default;
  // The text form shows labels in place of all bytes.
  std::string ToString() const;

 private:
  CertificateType type_;
  std::optional<Bytes> certificateBytes_;
  Models::KeyAlgorithmGroup keyAlgorithmGroup_;
  std::int32_t keySizeInBits_;
  Bytes publicKeyBytes_;
  std::optional<Models::RsaKeyInfo> rsaKeyInfo_;
  std::optional<Models::EcdsaKeyInfo> ecdsaKeyInfo_;
  std::optional<Models::MldsaKeyInfo> mldsaKeyInfo_;
  std::optional<std::vector<Bytes>> chain_;
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Models
