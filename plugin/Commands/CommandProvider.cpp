#include "plugin/Commands/CommandProvider.hpp"

#include "platform/Exception.hpp"
#include "platform/text/Invariant.hpp"
#include "plugin/Commands/DescribeKey/BackendKeyDescriber.hpp"
#include "plugin/Commands/DescribeKey/DescribeKeyCommand.hpp"
#include "plugin/Commands/GenerateSignature/BackendSignatureGenerator.hpp"
#include "plugin/Commands/GenerateSignature/GenerateSignatureCommand.hpp"
#include "plugin/Commands/GetPluginMetadata/GetPluginMetadataCommand.hpp"
#include "plugin/ErrorHandling/NotationException.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands {
namespace {

// Interim frontend parts until the frontend describer and generator are wired here.
struct UnavailableFrontendKeyDescriber final : DescribeKey::IKeyDescriber {
  DescribeKey::DescribeKeyCommandOutputDto Execute(const DescribeKey::DescribeKeyCommandInputDto&) override {
    throw platform::NotSupportedException("Frontend mode is not available in this build.");
  }
};
struct UnavailableFrontendSignatureGenerator final : GenerateSignature::ISignatureGenerator {
  GenerateSignature::SigningResult Execute(const GenerateSignature::GenerateSignatureCommandInputDto&) override {
    throw platform::NotSupportedException("Frontend mode is not available in this build.");
  }
};

}  // namespace
CommandProvider::CommandProvider(BaseLibrary::Configuration::CryptoProviderOptionsPtr options,
                                 std::shared_ptr<FrontendApiClientFactory> frontendApiClientFactory,
                                 std::shared_ptr<BaseLibrary::Clients::Backend::ICryptoProviderBackendClient> backendClient,
                                 std::shared_ptr<platform::logging::ILoggerFactory> loggerFactory)
    : options_(platform::ThrowIfNull(options, "options")),
      frontendApiClientFactory_(platform::ThrowIfNull(frontendApiClientFactory, "frontendApiClientFactory")),
      backendClient_(platform::ThrowIfNull(backendClient, "backendClient")),
      loggerFactory_(platform::ThrowIfNull(loggerFactory, "loggerFactory")) {}

std::shared_ptr<ICommand> CommandProvider::GetCommand(const std::string& command) {
  const std::string lowered = platform::text::ToLowerInvariant(command);
  if (lowered == "get-plugin-metadata") {
    return std::make_shared<GetPluginMetadata::GetPluginMetadataCommand>(
        loggerFactory_->CreateLogger(GetPluginMetadata::GetPluginMetadataCommand::kLoggerCategory));
  }
  if (lowered == "describe-key") {
    auto frontend = std::make_shared<UnavailableFrontendKeyDescriber>();
    auto backend = std::make_shared<DescribeKey::BackendKeyDescriber>();
    return std::make_shared<DescribeKey::DescribeKeyCommand>(frontend, backend,
                                                             loggerFactory_->CreateLogger(DescribeKey::DescribeKeyCommand::kLoggerCategory));
  }
  if (lowered == "generate-signature") {
    auto frontend = std::make_shared<UnavailableFrontendSignatureGenerator>();
    auto backend = std::make_shared<GenerateSignature::BackendSignatureGenerator>(
        backendClient_, loggerFactory_->CreateLogger(GenerateSignature::BackendSignatureGenerator::kLoggerCategory));
    return std::make_shared<GenerateSignature::GenerateSignatureCommand>(
        frontend, backend, loggerFactory_->CreateLogger(GenerateSignature::GenerateSignatureCommand::kLoggerCategory));
  }
  throw ErrorHandling::NotationException("Unknown command '" + lowered + "'.", ErrorHandling::ErrorCodes::ValidationError);
}

}  // namespace Trevasko::CryptoProviders::Notation::Commands
