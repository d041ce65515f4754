#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/logging/Logger.hpp"
#include "plugin/ErrorHandling/ErrorCodes.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients {
class UserAgentInformation;
}

namespace Trevasko::CryptoProviders::Notation {

namespace Commands {
class CommandProvider;
}

// The plugin's entry class: runs the one command of the process.
class Program {
 public:
  static inline const std::string kLoggerCategory = "Trevasko.CryptoProviders.Notation.Program";

  Program(std::shared_ptr<Commands::CommandProvider> commandProvider, std::shared_ptr<platform::logging::ILogger> log);

  static const std::vector<std::string>& SupportedContractVersions();

  // The back-end user agent: this component's simple name and full four-part version.
  static BaseLibrary::Clients::UserAgentInformation GetUserAgentInformation();

  // The process: loads the settings, builds the container, runs the request, disposes the
  // container. `args` are the command-line arguments without the program path. Returns the exit code.
  static int Main(const std::vector<std::string>& args);

  // One request: 0 after the command succeeded, 1 after a failure was reported.
  int Run(const std::vector<std::string>& args);

  // The error document on standard error, in one write, without a final line feed.
  static void WriteError(ErrorHandling::ErrorCodes errorCode, const std::string& errorMessage);

  // Logs the failure at Critical and writes its error document (the six handlers of the process).
  void HandleFailure(const std::exception_ptr& failure);

  // A warning of the configuration loading that must not reach standard error: logged at Warning.
  void LogConfigurationWarning(const std::string& warning);

 private:

  std::shared_ptr<Commands::CommandProvider> commandProvider_;
  std::shared_ptr<platform::logging::ILogger> log_;
};

}  // namespace Trevasko::CryptoProviders::Notation
