#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/configuration/CryptoProviderOptions.hpp"
#include "platform/Guid.hpp"
#include "platform/Uri.hpp"
#include "platform/crypto/X509Certificate.hpp"
#include "platform/json/JsonValue.hpp"
#include "platform/os/File.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Configuration {

// The configuration file while it is being read: the open file and its absolute path.
class ConfigFileStream {
 public:
  ConfigFileStream(platform::os::FileDescriptor file, std::string name) : file_(std::move(file)), name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  // The rest of the file; throws platform::IOException when reading fails, and
  // platform::os::FileTooLargeException for a file beyond any real configuration.
  std::string ReadToEnd();

 private:
  platform::os::FileDescriptor file_;
  std::string name_;
};

// A setting's text (absent when it was found nowhere) and where it came from:
// "environment variable '...'", "configuration file '...'" or "default value".
using ConfigValue = std::pair<std::optional<std::string>, std::string>;

// Builds the options once per process from the TREVASKO_ environment variables, the JSON file
// named by TREVASKO_CONFIG_FILE and the defaults, in this order of precedence.
class CryptoProviderConfigurationBuilder {
 public:
  using LogLevel = platform::logging::LogLevel;

  // The deprecation warning, when the deprecated token setting was used, goes to
  // `deprecationWarning` (set also when a later step fails): whether it may reach standard
  // error depends on how the request ends, which only the caller learns.
  static CryptoProviderOptionsPtr Load(std::optional<std::string>& deprecationWarning);

  // Refuses the token forms of other platforms ("encrypted:", "registry:"); else the token unchanged.
  static std::string ParseApiToken(const std::string& apiToken);
  // Always fails here: TLS client certificates are not supported on this operating system.
  static std::shared_ptr<const platform::crypto::X509Certificate> LoadTlsClientCertificate(
      const std::string& tlsClientCertificate);

  // No file for an empty or blank path; otherwise the open file or a ConfigurationException.
  static std::unique_ptr<ConfigFileStream> OpenConfigFilePath(const std::string& configFilePath);
  // The whole file as one JSON document (byte-order mark skipped, comments allowed).
  static platform::json::Value ParseJsonDocument(ConfigFileStream& fileStream);

  // `document` may be null; `jsonPropertyPath` names the enclosing objects (empty at the top level).
  static ConfigValue GetStringConfigValue(const platform::json::Value* document,
                                          const std::vector<std::string>& jsonPropertyPath,
                                          const std::string& jsonPropertyName,
                                          const std::string& environmentVariableName,
                                          const std::optional<std::string>& defaultValue);
  static std::optional<platform::Guid> GetGuidConfigValue(const platform::json::Value* document,
                                                          const std::vector<std::string>& jsonPropertyPath,
                                                          const std::string& jsonPropertyName,
                                                          const std::string& environmentVariableName,
                                                          const std::optional<platform::Guid>& defaultValue);
  static std::optional<double> GetDoubleConfigValue(const platform::json::Value* document,
                                                    const std::vector<std::string>& jsonPropertyPath,
                                                    const std::string& jsonPropertyName,
                                                    const std::string& environmentVariableName,
                                                    const std::optional<double>& defaultValue);
  static std::optional<bool> GetBoolConfigValue(const platform::json::Value* document,
                                                const std::vector<std::string>& jsonPropertyPath,
                                                const std::string& jsonPropertyName,
                                                const std::string& environmentVariableName,
                                                const std::optional<bool>& defaultValue);

  static platform::Uri ConvertToApiUrlUri(const std::string& apiUrl);
  static LogLevel ConvertToLogLevel(const std::string& value, const std::string& source);
  static Configuration::LogConsoleOutputStream ConvertToLogConsoleOutputStream(const std::string& value,
                                                                               const std::string& source);
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Configuration
