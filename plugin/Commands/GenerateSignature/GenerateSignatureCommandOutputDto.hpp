/*
 * Defines the response value, its JSON mapping and a label that SigningResult shares.
 * GenerateSignatureCommand builds the value once signing has succeeded and serializes it through
 * the mapping; the constructor refuses missing parts, so no incomplete response can be serialized.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Exception.hpp"
#include "platform/RecordText.hpp"
#include "platform/json/JsonMapping.hpp"
#include "plugin/Commands/SigningAlgorithm.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature {

// Stands in for the certificates in the text form of both this class and SigningResult, so a
// change here alters both.
inline constexpr const char* kTextListLabel = "System.Collections.Generic.List`1[System.String]";

// The "generate-signature" response: the raw signature and the chain, each in standard Base64.
class GenerateSignatureCommandOutputDto {
 public:
  // Key id and signature have the same type, so swapping them would compile without complaint. The
  // check on the chain is for a missing list, not for one without entries.
  GenerateSignatureCommandOutputDto(std::optional<std::string> keyId, std::optional<std::string> signature,
                                    Commands::SigningAlgorithm signingAlgorithm,
                                    std::optional<std::vector<std::string>> certificateChain)
      : keyId_(platform::ThrowIfNull(std::move(keyId), "KeyId")),
        signature_(platform::ThrowIfNull(std::move(signature), "Signature")),
        signingAlgorithm_(signingAlgorithm),
        certificateChain_(platform::ThrowIfNull(std::move(certificateChain), "CertificateChain")) {}

  const std::string& KeyId() const { return keyId_; }
  const std::string& Signature() const { return signature_; }
  // The prefix on the return type keeps it apart from the accessor, which has the same name.
  Commands::SigningAlgorithm SigningAlgorithm() const { return signingAlgorithm_; }
  const std::vector<std::string>& CertificateChain() const { return certificateChain_; }

  // The chains are compared entry by entry, so the same certificates in another order make two
  // responses unequal.
  bool operator==(const GenerateSignatureCommandOutputDto&) const = default;
  // Prints the signature in full but only the label for the chain; neither the certificates nor
  // their number can be read from this text.
  std::string ToString() const {
    return platform::RecordText("GenerateSignatureCommandOutputDto",
                                {{"KeyId", keyId_},
                                 {"Signature", signature_},
                                 {"SigningAlgorithm", kSigningAlgorithmNames.Text(signingAlgorithm_)},
                                 {"CertificateChain", kTextListLabel}});
  }

 private:
  std::string keyId_;
  std::string signature_;
  Commands::SigningAlgorithm signingAlgorithm_;
  std::vector<std::string> certificateChain_;
};

// The quoted names are the wire format of the response. The field order follows the constructor's
// parameters, and the algorithm goes through its own converter.
inline const auto kGenerateSignatureCommandOutputJsonMetadata = platform::json::Record<GenerateSignatureCommandOutputDto>(
    platform::json::Field("keyId", platform::json::String(), &GenerateSignatureCommandOutputDto::KeyId),
    platform::json::Field("signature", platform::json::String(), &GenerateSignatureCommandOutputDto::Signature),
    platform::json::Field("signingAlgorithm", kSigningAlgorithmJson, &GenerateSignatureCommandOutputDto::SigningAlgorithm),
    platform::json::Field("certificateChain", platform::json::List<platform::json::String>(),
                          &GenerateSignatureCommandOutputDto::CertificateChain));

}  // namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature
