#pragma once

#include <string>
#include <vector>

namespace Trevasko::CryptoProviders::BaseLibrary::Utilities {

// Describes the host: the command line with the API token redacted, the operating system.
struct EnvironmentUtility {
  // The process's arguments as it received them (program path first), quoted where needed and
  // joined by blanks, with every occurrence of the token replaced by "<RedactedApiToken>".
  static std::string GetCommandLine(const std::string& apiTokenToRedact);
  static std::string GetOSType();
  // PRETTY_NAME of /etc/os-release, "Linux" when it has none. Read afresh at every call.
  static std::string GetOSVersion();
  static std::string GetOSArchitecture();

  // The pieces behind the above, for other sources.
  static std::string JoinCommandLine(const std::vector<std::string>& arguments);
  static std::string Redact(const std::string& text, const std::string& token);
  static std::string GetOSVersionFromFile(const std::string& osReleasePath);
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Utilities
