/*
 * Carries the signature and its chain from a generator to the command, which encodes the bytes
 * only when it builds the response.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Exception.hpp"
#include "platform/RecordText.hpp"
#include "plugin/Commands/GenerateSignature/GenerateSignatureCommandOutputDto.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature {

// What a signature generator returns: the raw signature and the certificate chain, already in
// the response's form (Base64 DER certificates, leaf first).
class SigningResult {
 public:
  // Refuses missing parts only; an empty signature can be stored here and is caught by
  // EnsurePlausibleSignature.
  SigningResult(std::optional<std::vector<std::uint8_t>> signatureBytes, std::optional<std::vector<std::string>> certificateChain)
      : signatureBytes_(platform::ThrowIfNull(std::move(signatureBytes), "SignatureBytes")),
        certificateChain_(platform::ThrowIfNull(std::move(certificateChain), "CertificateChain")) {}

  // Returns a reference into this object, so the result must outlive its use.
  const std::vector<std::uint8_t>& SignatureBytes() const { return signatureBytes_; }
  const std::vector<std::string>& CertificateChain() const { return certificateChain_; }

  bool operator==(const SigningResult&) const = default;
  // Both parts are replaced by fixed labels, so the text is the same for each result and is of no
  // use for comparing two of them.
  std::string ToString() const {
    return platform::RecordText("SigningResult", {{"SignatureBytes", "System.Byte[]"}, {"CertificateChain", kTextListLabel}});
  }

 private:
  std::vector<std::uint8_t> signatureBytes_;
  std::vector<std::string> certificateChain_;
};

}  // namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature
