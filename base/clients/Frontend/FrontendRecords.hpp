#pragma once

// The result records of the frontend client.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clients/Models/Certificate.hpp"
#include "platform/Guid.hpp"
#include "platform/crypto/X509Certificate.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Frontend {

// A signing policy that the API token's user may submit to, as a certificate.
class FrontendCertificate {
 public:
  FrontendCertificate(platform::Guid signingPolicyId, std::optional<std::string> projectSlug,
                      std::optional<std::string> signingPolicySlug, std::optional<Models::Certificate> certificate);

  const platform::Guid& SigningPolicyId() const { return signingPolicyId_; }
  const std::string& ProjectSlug() const { return projectSlug_; }
  const std::string& SigningPolicySlug() const { return signingPolicySlug_; }
  const Models::Certificate& Certificate() const { return certificate_; }

  bool operator==(const FrontendCertificate&) const = default;
  std::string ToString() const;

 private:
  platform::Guid signingPolicyId_;
  std::string projectSlug_;
  std::string signingPolicySlug_;
  Models::Certificate certificate_;
};

using X509CertificateList = std::vector<std::shared_ptr<const platform::crypto::X509Certificate>>;

// The certificates of a signing request, in the order of the downloaded bundle. Two chains are
// equal only when they share the same list object.
class FrontendCertificateChain {
 public:
  explicit FrontendCertificateChain(std::shared_ptr<const X509CertificateList> chain);

  const X509CertificateList& Chain() const { return *chain_; }

  bool operator==(const FrontendCertificateChain& other) const { return chain_ == other.chain_; }
  std::string ToString() const;

 private:
  std::shared_ptr<const X509CertificateList> chain_;
};

// The signature of a hash-signing request. Two signatures are equal only when they share the
// same byte array object.
class FrontendSignature {
 public:
  using Bytes = std::vector<std::uint8_t>;

  FrontendSignature(platform::Guid signingRequestId, std::shared_ptr<const Bytes> signature);

  const platform::Guid& SigningRequestId() const { return signingRequestId_; }
  const Bytes& Signature() const { return *signature_; }

  bool operator==(const FrontendSignature& other) const {
    return signingRequestId_ == other.signingRequestId_ && signature_ == other.signature_;
  }
  std::string ToString() const;

 private:
  platform::Guid signingRequestId_;
  std::shared_ptr<const Bytes> signature_;
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Frontend
