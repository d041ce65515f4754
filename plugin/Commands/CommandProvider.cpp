/*
 * Maps a command word to a freshly built command, wiring in the frontend and backend
 * implementations between which the command chooses once it has read its request. The provider
 * holds the start-up options, client factory, backend client and logger factory, and hands shared
 * pointers to them to the objects it builds. No frontend client is created here: only the factory
 * is passed on, because the options of a request are not known until its input is read.
 */
#include "plugin/Commands/CommandProvider.hpp"

#include "platform/Exception.hpp"
#include "platform/text/Invariant.hpp"
#include "plugin/Commands/DescribeKey/BackendKeyDescriber.hpp"
#include "plugin/Commands/DescribeKey/DescribeKeyCommand.hpp"
#include "plugin/Commands/DescribeKey/FrontendKeyDescriber.hpp"
#include "plugin/Commands/GenerateSignature/BackendSignatureGenerator.hpp"
#include "plugin/Commands/GenerateSignature/FrontendSignatureGenerator.hpp"
#include "plugin/Commands/GenerateSignature/GenerateSignatureCommand.hpp"
#include "plugin/Commands/GetPluginMetadata/GetPluginMetadataCommand.hpp"
#include "plugin/ErrorHandling/NotationException.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands {
// Each dependency passes through ThrowIfNull while being moved in, so a missing one shows up here
// and not later, in the middle of a command.
CommandProvider::CommandProvider(BaseLibrary::Configuration::CryptoProviderOptionsPtr options,
                                 std::shared_ptr<FrontendApiClientFactory> frontendApiClientFactory,
                                 std::shared_ptr<BaseLibrary::Clients::Backend::ICryptoProviderBackendClient> backendClient,
                                 std::shared_ptr<platform::logging::ILoggerFactory> loggerFactory)
    : options_(platform::ThrowIfNull(std::move(options), "options")),
      frontendApiClientFactory_(platform::ThrowIfNull(std::move(frontendApiClientFactory), "frontendApiClientFactory")),
      backendClient_(platform::ThrowIfNull(std::move(backendClient), "backendClient")),
      loggerFactory_(platform::ThrowIfNull(std::move(loggerFactory), "loggerFactory")) {}

std::shared_ptr<ICommand> CommandProvider::GetCommand(const std::string& command) {
  // Lowering the word once lets the comparisons below use plain lower-case literals:
  // "Describe-Key" becomes "describe-key" and matches the second branch.
  const std::string lowered = platform::text::ToLowerInvariant(command);
  if (lowered == "get-plugin-metadata") {
    return std::make_shared<GetPluginMetadata::GetPluginMetadataCommand>(
        loggerFactory_->CreateLogger(GetPluginMetadata::GetPluginMetadataCommand::kLoggerCategory));
  }
  if (lowered == "describe-key") {
    auto frontend = std::make_shared<DescribeKey::FrontendKeyDescriber>(
        options_, frontendApiClientFactory_, loggerFactory_->CreateLogger(DescribeKey::FrontendKeyDescriber::kLoggerCategory));
    // The backend describer takes no dependencies, since the key id in the request is enough for
    // it to open the channel.
    auto backend = std::make_shared<DescribeKey::BackendKeyDescriber>();
    return std::make_shared<DescribeKey::DescribeKeyCommand>(frontend, backend,
                                                             loggerFactory_->CreateLogger(DescribeKey::DescribeKeyCommand::kLoggerCategory));
  }
  if (lowered == "generate-signature") {
    auto frontend = std::make_shared<GenerateSignature::FrontendSignatureGenerator>(
        options_, frontendApiClientFactory_,
        loggerFactory_->CreateLogger(GenerateSignature::FrontendSignatureGenerator::kLoggerCategory));
    auto backend = std::make_shared<GenerateSignature::BackendSignatureGenerator>(
        backendClient_, loggerFactory_->CreateLogger(GenerateSignature::BackendSignatureGenerator::kLoggerCategory));
    return std::make_shared<GenerateSignature::GenerateSignatureCommand>(
        frontend, backend, loggerFactory_->CreateLogger(GenerateSignature::GenerateSignatureCommand::kLoggerCategory));
  }
  // The message quotes the lowered word, so "Sign" is reported as 'sign'.
  throw ErrorHandling::NotationException("Unknown command '" + lowered + "'.", ErrorHandling::ErrorCodes::ValidationError);
}

}  // namespace Trevasko::CryptoProviders::Notation::Commands
