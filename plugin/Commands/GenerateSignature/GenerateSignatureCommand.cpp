#include "plugin/Commands/GenerateSignature/GenerateSignatureCommand.hpp"

#include "base/configuration/Utilities/ObjectExtensions.hpp"
#include "platform/Activity.hpp"
#include "platform/Base64.hpp"
#include "platform/Console.hpp"
#include "platform/Exception.hpp"
#include "plugin/ErrorHandling/NotationException.hpp"
#include "plugin/Utilities/ApiTokenRedaction.hpp"
#include "plugin/Utilities/ContractVersionUtility.hpp"
#include "plugin/Utilities/ModeUtility.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature {

using ErrorHandling::ErrorCodes;
using ErrorHandling::NotationException;
using platform::logging::LogLevel;

// Both generators are required, although a single request uses just one, because the mode is not
// known until the key id has been read.
GenerateSignatureCommand::GenerateSignatureCommand(std::shared_ptr<ISignatureGenerator> frontendSignatureGenerator,
                                                   std::shared_ptr<ISignatureGenerator> backendSignatureGenerator,
                                                   std::shared_ptr<platform::logging::ILogger> log)
    : frontendSignatureGenerator_(platform::ThrowIfNull(std::move(frontendSignatureGenerator), "frontendSignatureGenerator")),
      backendSignatureGenerator_(platform::ThrowIfNull(std::move(backendSignatureGenerator), "backendSignatureGenerator")),
      log_(platform::ThrowIfNull(std::move(log), "log")) {}

void GenerateSignatureCommand::Execute() {
  platform::Activity activity("Notation.GenerateSignatureCommand");

  const std::string inputJson = platform::Console::ReadAllStdin();
  if (log_->IsEnabled(LogLevel::Trace))
    log_->LogTrace("Input JSON: {InputJson}", Utilities::ApiTokenRedaction::RedactInputJson(inputJson));

  const std::string contractVersion = Utilities::ContractVersionUtility::CheckCompatibility(inputJson);
  log_->LogDebug("Using contract version '{ContractVersion}'", contractVersion);

  const std::optional<GenerateSignatureCommandInputDto> inputDto =
      kGenerateSignatureCommandInputJsonMetadata.Deserialize(inputJson, Utilities::kNotationDocumentReadOptions);
  const GenerateSignatureCommandInputDto& input = TREVASKO_ASSERT_NOT_NULL(inputDto);

  const auto generator = Utilities::ModeUtility::ChooseImplementationForCurrentMode(
      input.KeyId(), frontendSignatureGenerator_, backendSignatureGenerator_);
  const SigningResult result = generator->Execute(input);

  std::string signature = platform::Base64Encode(result.SignatureBytes());
  // Mapped only now: an unknown key spec is reported after the signature was made.
  const SigningAlgorithm signingAlgorithm = GetSigningAlgorithm(input.KeySpec(), input.HashAlgorithm());
  const GenerateSignatureCommandOutputDto output(input.KeyId(), std::move(signature), signingAlgorithm,
                                                 result.CertificateChain());

  const std::string outputJson =
      kGenerateSignatureCommandOutputJsonMetadata.Serialize(output, platform::json::Layout::Indented);
  log_->LogDebug("Output JSON: {OutputJson}", outputJson);
  platform::Console::WriteStdout(outputJson);
}

// Rsa3072 with Sha256 gives RsaSsaPssSha256, and Ec521 with Sha256 gives EcdsaSha256. If both
// values are unknown, the error names the key spec.
SigningAlgorithm GenerateSignatureCommand::GetSigningAlgorithm(KeySpec keySpec, HashAlgorithm hashAlgorithm) {
  bool rsa = false;
  switch (keySpec) {
    case KeySpec::Rsa2048:
    case KeySpec::Rsa3072:
    case KeySpec::Rsa4096: rsa = true; break;
    case KeySpec::Ec256:
    case KeySpec::Ec384:
    case KeySpec::Ec521: rsa = false; break;
    // The message prints the number, which exists even for a value that has no enumerator.
    default:
      throw NotationException(
          "Notation doesn't support key spec '" + std::to_string(static_cast<std::int32_t>(keySpec)) + "'.",
          ErrorCodes::ValidationError);
  }
  // Has no default, so a value outside the three cases falls through to the exception below.
  switch (hashAlgorithm) {
    case HashAlgorithm::Sha256: return rsa ? SigningAlgorithm::RsaSsaPssSha256 : SigningAlgorithm::EcdsaSha256;
    case HashAlgorithm::Sha384: return rsa ? SigningAlgorithm::RsaSsaPssSha384 : SigningAlgorithm::EcdsaSha384;
    case HashAlgorithm::Sha512: return rsa ? SigningAlgorithm::RsaSsaPssSha512 : SigningAlgorithm::EcdsaSha512;
  }
  throw NotationException(
      "Notation doesn't support hash algorithm '" + std::to_string(static_cast<std::int32_t>(hashAlgorithm)) + "'.",
      ErrorCodes::ValidationError);
}

}  // namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature
