#pragma once

#include "plugin/Commands/GenerateSignature/GenerateSignatureCommandInputDto.hpp"
#include "plugin/Commands/GenerateSignature/SigningResult.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature {

// Signs the payload of a "generate-signature" request in one mode (frontend: the service's REST
// API; backend: the sign-service endpoint of a communication channel).
class ISignatureGenerator {
 public:
  virtual ~ISignatureGenerator() = default;
  virtual SigningResult Execute(const GenerateSignatureCommandInputDto& input) = 0;
};

}  // namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature
