/*
 * Declares the class that maps a command word to a runnable ICommand. The options, the client
 * factory, the backend client and the logger factory are given once at construction and kept, so
 * GetCommand needs nothing but the word.
 */
#pragma once

#include <memory>
#include <string>

#include "base/configuration/CryptoProviderOptions.hpp"
#include "platform/logging/Logger.hpp"
#include "plugin/Commands/FrontendApiClientFactory.hpp"
#include "plugin/Commands/ICommand.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Backend {
// A forward declaration is enough here, because a shared_ptr member may point to an incomplete
// type; code that calls the client needs its full header.
class ICryptoProviderBackendClient;
}

namespace Trevasko::CryptoProviders::Notation::Commands {

// Turns the command word into a command with its frontend and backend parts.
class CommandProvider {
 public:
  CommandProvider(BaseLibrary::Configuration::CryptoProviderOptionsPtr options,
                  std::shared_ptr<FrontendApiClientFactory> frontendApiClientFactory,
                  std::shared_ptr<BaseLibrary::Clients::Backend::ICryptoProviderBackendClient> backendClient,
                  std::shared_ptr<platform::logging::ILoggerFactory> loggerFactory);

  // Case-insensitive command word; any other word fails with VALIDATION_ERROR.
  std::shared_ptr<ICommand> GetCommand(const std::string& command);

 private:
  // The four members are kept for the life of the provider, with shared ownership of the factories
  // and the backend client.
  BaseLibrary::Configuration::CryptoProviderOptionsPtr options_;
  std::shared_ptr<FrontendApiClientFactory> frontendApiClientFactory_;
  std::shared_ptr<BaseLibrary::Clients::Backend::ICryptoProviderBackendClient> backendClient_;
  std::shared_ptr<platform::logging::ILoggerFactory> loggerFactory_;
};

}  // namespace Trevasko::CryptoProviders::Notation::Commands
