/*
 * Stores the description of a signing key and renders it as text. The constructor insists on the
 * public key bytes and keeps every other argument as given, so readers must test the optional
 * parts before use. ToString turns an absent part into an empty value.
 */
#include "base/clients/Models/Certificate.hpp"

#include "base/clients/Models/ByteLabels.hpp"
#include "platform/RecordText.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Models {

// No size or algorithm group is checked against the key infos. The ML-DSA info is copied and not
// moved because it holds just an enum value.
Certificate::Certificate(CertificateType type, std::optional<Bytes> certificateBytes,
                         Models::KeyAlgorithmGroup keyAlgorithmGroup, std::int32_t keySizeInBits,
                         std::optional<Bytes> publicKeyBytes, std::optional<Models::RsaKeyInfo> rsaKeyInfo,
                         std::optional<Models::EcdsaKeyInfo> ecdsaKeyInfo, std::optional<Models::MldsaKeyInfo> mldsaKeyInfo,
                         std::optional<std::vector<Bytes>> x509CertificateChainLeafToRootBytes)
    : type_(type),
      certificateBytes_(std::move(certificateBytes)),
      keyAlgorithmGroup_(keyAlgorithmGroup),
      keySizeInBits_(keySizeInBits),
      publicKeyBytes_(platform::ThrowIfNull(std::move(publicKeyBytes), "PublicKeyBytes")),
      rsaKeyInfo_(std::move(rsaKeyInfo)),
      ecdsaKeyInfo_(std::move(ecdsaKeyInfo)),
      mldsaKeyInfo_(mldsaKeyInfo),
      chain_(std::move(x509CertificateChainLeafToRootBytes)) {}

namespace {

// Lets the three key info types share one rule for absence, since each has its own ToString.
template <class T>
std::string TextOf(const std::optional<T>& value) {
  return value ? value->ToString() : std::string();
}

}  // namespace

std::string Certificate::ToString() const {
  using Application::Clients::ApiClient::kCertificateTypeJson;
  using Application::Clients::ApiClient::kKeyAlgorithmGroupJson;
  // Presence decides the label, not length: certificate bytes that are present but empty still
  // show it. For a 2048-bit RSA key without a certificate, KeySizeInBits is "2048",
  // CertificateBytes is empty, PublicKeyBytes has its label and only RsaKeyInfo among the key
  // infos has text.
  return platform::RecordText(
      "Certificate", {{"Type", kCertificateTypeJson.Text(type_)},
                      {"CertificateBytes", certificateBytes_ ? kBytesLabel : ""},
                      {"KeyAlgorithmGroup", kKeyAlgorithmGroupJson.Text(keyAlgorithmGroup_)},
                      {"KeySizeInBits", std::to_string(keySizeInBits_)},
                      {"PublicKeyBytes", kBytesLabel},
                      {"RsaKeyInfo", TextOf(rsaKeyInfo_)},
                      {"EcdsaKeyInfo", TextOf(ecdsaKeyInfo_)},
                      {"MldsaKeyInfo", TextOf(mldsaKeyInfo_)},
                      {"X509CertificateChainLeafToRootBytes", chain_ ? kBytesListLabel : ""}});
}

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Models
