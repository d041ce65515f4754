#pragma once

#include <memory>

#include "platform/logging/Logger.hpp"
#include "plugin/Commands/GenerateSignature/ISignatureGenerator.hpp"
#include "plugin/Commands/HashAlgorithm.hpp"
#include "plugin/Commands/ICommand.hpp"
#include "plugin/Commands/KeySpec.hpp"
#include "plugin/Commands/SigningAlgorithm.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature {

// "generate-signature": reads the request from standard input, lets the generator of the key
// id's mode sign the payload and writes the response to standard output. Failures propagate
// unchanged; nothing reaches standard output unless the whole request succeeded.
class GenerateSignatureCommand final : public ICommand {
 public:
  static constexpr const char* kLoggerCategory =
      "Trevasko.CryptoProviders.Notation.Commands.GenerateSignature.GenerateSignatureCommand";

  GenerateSignatureCommand(std::shared_ptr<ISignatureGenerator> frontendSignatureGenerator,
                           std::shared_ptr<ISignatureGenerator> backendSignatureGenerator,
                           std::shared_ptr<platform::logging::ILogger> log);

  void Execute() override;

  // The reported algorithm: RSASSA-PSS for the RSA specs, ECDSA for the EC specs, with the
  // request's hash; the key size and curve play no part. The key spec is tested first.
  static SigningAlgorithm GetSigningAlgorithm(KeySpec keySpec, HashAlgorithm hashAlgorithm);

 private:
  std::shared_ptr<ISignatureGenerator> frontendSignatureGenerator_;
  std::shared_ptr<ISignatureGenerator> backendSignatureGenerator_;
  std::shared_ptr<platform::logging::ILogger> log_;
};

}  // namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature
