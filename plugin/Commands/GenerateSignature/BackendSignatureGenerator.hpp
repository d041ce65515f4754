#pragma once

#include <exception>
#include <memory>
#include <optional>

#include "base/clients/Backend/ICryptoProviderBackendClient.hpp"
#include "base/clients/CommunicationChannels/CommunicationChannel.hpp"
#include "platform/logging/Logger.hpp"
#include "plugin/Commands/GenerateSignature/ISignatureGenerator.hpp"
#include "plugin/ErrorHandling/ErrorCodes.hpp"
#include "service_api/KeyAlgorithmGroup.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature {

// Signs through the sign-service endpoint of a communication channel and records the outcome as
// one entry of the channel's output file: a success entry once signature and chain are ready,
// or an error entry for the failure (none for validation failures and an unreadable input).
class BackendSignatureGenerator final : public ISignatureGenerator {
 public:
  static inline const std::string kLoggerCategory =
      "Trevasko.CryptoProviders.Notation.Commands.GenerateSignature.BackendSignatureGenerator";
  static inline const std::string kFunctionName = "notation-plugin-signing";

  using CommunicationChannel = BaseLibrary::Clients::CommunicationChannels::CommunicationChannel;
  using CommunicationChannelInput = BaseLibrary::Clients::CommunicationChannels::CommunicationChannelInput;
  using SignServiceErrorType = BaseLibrary::Clients::CommunicationChannels::CommunicationChannelOutputEntryErrorCodeSignServiceErrorType;

  BackendSignatureGenerator(std::shared_ptr<BaseLibrary::Clients::Backend::ICryptoProviderBackendClient> backendClient,
                            std::shared_ptr<platform::logging::ILogger> log);

  SigningResult Execute(const GenerateSignatureCommandInputDto& input) override;

  // RsaPss for RSA keys, Ecdsa for EC keys; everything else is refused (VALIDATION_ERROR).
  static BaseLibrary::Clients::Backend::SignServiceSignatureAlgorithm GetSignServiceSignatureAlgorithm(
      Application::Clients::ApiClient::KeyAlgorithmGroup keyAlgorithmGroup);
  // The request's hash for an RSA key spec; none for any other key spec.
  static std::optional<BaseLibrary::Clients::Backend::SignServiceHashAlgorithm> GetSignServiceHashAlgorithm(
      const GenerateSignatureCommandInputDto& input);

  static void CreateCryptoProviderOutputSuccess(const CommunicationChannel& communicationChannel,
                                                const CommunicationChannelInput& communicationChannelInput);
  static void CreateCryptoProviderOutputError(const CommunicationChannel& communicationChannel,
                                              const CommunicationChannelInput& communicationChannelInput,
                                              ErrorHandling::ErrorCodes errorCode,
                                              std::optional<SignServiceErrorType> signServiceErrorType,
                                              std::optional<int> httpStatusCode);
  // Appends the error entry that fits the failure, or none for the validation kind.
  static void HandleException(const std::exception_ptr& ex, const CommunicationChannel& communicationChannel,
                              const CommunicationChannelInput& communicationChannelInput);

 private:
  std::shared_ptr<BaseLibrary::Clients::Backend::ICryptoProviderBackendClient> backendClient_;
  std::shared_ptr<platform::logging::ILogger> log_;
};

}  // namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature
