#include "base/configuration/CryptoProviderConfigurationBuilder.hpp"

#include <fcntl.h>

#include <cstdlib>

#include "BuildInfo.hpp"
#include "base/configuration/ConfigurationException.hpp"
#include "base/configuration/Utilities/ObjectExtensions.hpp"
#include "base/configuration/Utilities/StringExtensions.hpp"
#include "platform/Console.hpp"
#include "platform/Exception.hpp"
#include "platform/SecretRegistry.hpp"
#include "platform/json/Json.hpp"
#include "platform/os/File.hpp"
#include "platform/text/Invariant.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Configuration {
namespace {

namespace json = platform::json;
using Utilities::StringExtensions;
using LogLevel = platform::logging::LogLevel;

// These names are used both for the lookup and inside messages to the user, so the two cannot
// drift apart.
constexpr const char* kConfigFileVariable = "TREVASKO_CONFIG_FILE";
constexpr const char* kApiTokenVariable = "TREVASKO_API_TOKEN";
constexpr const char* kApiTokenProperty = "ApiToken";

// Far above any real configuration file, and a stop for one that never ends.
constexpr std::size_t kConfigFileLimitBytes = 16u * 1024 * 1024;

// Opens the file for reading; a failure is raised as the platform's file failure. The path the
// user named may be a link; what it leads to must be a regular file.
std::unique_ptr<ConfigFileStream> OpenForReading(const std::string& path) {
  const std::string fullPath = platform::os::AbsolutePath(path);
  return std::make_unique<ConfigFileStream>(
      platform::os::OpenFile(path, {.flags = O_RDONLY, .links = platform::os::Links::Follow}, fullPath), fullPath);
}

// Returns the exception and leaves the throw to the caller, so opening failures and the size limit
// share one wording that names the variable to correct.
ConfigurationException CannotBeRead(const std::string& reason) {
  return ConfigurationException(std::string("config file set via '") + kConfigFileVariable +
                                "' environment variable cannot be read: " + reason);
}

// The named property of an object; null when it has none. Any other kind of value fails.
const json::Value* Property(const json::Value& node, const std::string& name) {
  // With {"Log": 5}, finding "Log" succeeds, but looking for "Console" inside it throws a
  // JsonException. A wrongly shaped file is thus reported, while a missing section quietly leads
  // to the default.
  if (!node.IsObject())
    throw platform::JsonException("The requested operation requires an element of type 'Object', but the target element has type '" +
                                  std::string(json::Value::KindName(node.GetKind())) + "'.");
  return node.Find(name);
}

// A value of the file as text: strings decoded, the literals as "True"/"False", everything
// else as its JSON text.
std::string ValueText(const json::Value& value) {
  // Because a number yields its text, a timeout may be written as 30 or as "30". A JSON true
  // becomes "True", which GetBoolConfigValue parses again. GetStringConfigValue filters out null
  // beforehand, so the default branch serves arrays and objects.
  switch (value.GetKind()) {
    case json::Kind::String:
    case json::Kind::Number: return value.Text();
    case json::Kind::True: return "True";
    case json::Kind::False: return "False";
    default: return json::Serialize(value, json::Layout::Compact);
  }
}

}  // namespace

// The limit is 16 * 1024 * 1024 = 16777216 bytes; going beyond it raises FileTooLargeException,
// which ParseJsonDocument turns into a configuration failure.
std::string ConfigFileStream::ReadToEnd() { return platform::os::ReadToEnd(file_, kConfigFileLimitBytes, name_); }

CryptoProviderOptionsPtr CryptoProviderConfigurationBuilder::Load(std::optional<std::string>& deprecationWarning) {
  // Cleared first, so that text left by an earlier call is not taken for a warning from this one.
  deprecationWarning.reset();
  // The file and the document are released when Load returns, on every path.
  std::unique_ptr<ConfigFileStream> file;
  std::optional<json::Value> parsed;
  // When the variable is unset or blank there is no document, and each lookup below sees just the
  // environment and its default.
  if (const char* configFilePath = std::getenv(kConfigFileVariable)) {
    file = OpenConfigFilePath(configFilePath);
    if (file) parsed = ParseJsonDocument(*file);
  }
  // Points into `parsed`, which must therefore stay alive and unchanged until the last lookup is
  // done.
  const json::Value* document = parsed ? &*parsed : nullptr;

  auto apiUrl = GetStringConfigValue(document, {}, "ApiUrl", "TREVASKO_API_URL", BuildInfo::kDefaultApiUrl).first;
  // Registered while it is still raw text, because the later conversions can throw and the
  // credentials should be known to the registry by then.
  if (apiUrl) platform::SecretRegistry::RegisterUriCredentials(*apiUrl);
  // The slash matters when relative paths are resolved against the URL: "v1" against "/api" gives
  // "/v1", but against "/api/" it gives "/api/v1".
  if (apiUrl) apiUrl = StringExtensions::EnsureTrailingSlash(*apiUrl);

  auto organizationId = GetGuidConfigValue(document, {}, "OrganizationId", "TREVASKO_ORGANIZATION_ID", std::nullopt);

  auto apiToken = GetStringConfigValue(document, {}, kApiTokenProperty, kApiTokenVariable, std::nullopt).first;
  // The deprecated setting is a fallback for an absent token. An API token variable that is set
  // but empty counts as present, so the old names are not consulted then.
  if (!apiToken) {
    auto [deprecatedToken, source] =
        GetStringConfigValue(document, {}, "CIUserToken", "TREVASKO_CI_USER_TOKEN", std::nullopt);
    if (deprecatedToken) {
      // `source` names the place actually used, for example: "Configuration warning: environment
      // variable 'TREVASKO_CI_USER_TOKEN' is deprecated."
      deprecationWarning = "Configuration warning: " + source + " is deprecated. Use environment variable '" +
                           kApiTokenVariable + "' or JSON property '" + kApiTokenProperty + "' instead.";
      apiToken = std::move(deprecatedToken);
    }
  }
  // Comes before ParseApiToken, which throws for some token forms, and covers the current and the
  // deprecated setting alike.
  if (apiToken) platform::SecretRegistry::Register(*apiToken);
  if (apiToken) apiToken = ParseApiToken(*apiToken);

  auto projectSlug = GetStringConfigValue(document, {}, "ProjectSlug", "TREVASKO_PROJECT_SLUG", std::nullopt).first;
  auto signingPolicySlug =
      GetStringConfigValue(document, {}, "SigningPolicySlug", "TREVASKO_SIGNING_POLICY_SLUG", std::nullopt).first;
  // The variable is the conventional lowercase http_proxy that many command-line tools share, so a
  // proxy set for them applies here too. It still takes precedence over the file's HttpProxy.
  auto httpProxy = GetStringConfigValue(document, {}, "HttpProxy", "http_proxy", std::nullopt).first;
  if (httpProxy) platform::SecretRegistry::RegisterUriCredentials(*httpProxy);
  auto tlsClientCertificate =
      GetStringConfigValue(document, {}, "TlsClientCertificate", "TREVASKO_TLS_CLIENT_CERTIFICATE", std::nullopt).first;

  // The defaults 600 and 30 are repeated as member initialisers in CryptoProviderOptions, as are
  // those for logging and the two flags below; change both places together.
  auto serviceUnavailableTimeout = GetDoubleConfigValue(document, {}, "ServiceUnavailableTimeoutInSeconds",
                                                        "TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", 600.0);
  auto httpRequestTimeout =
      GetDoubleConfigValue(document, {}, "HttpRequestTimeoutInSeconds", "TREVASKO_HTTP_REQUEST_TIMEOUT_IN_SECONDS", 30.0);

  // The path {"Log", "Console"} matches a file such as {"Log": {"Console": {"Level": "debug"}}}.
  // The source is kept here because the word is checked later, in ConvertToLogLevel, whose error
  // must name it.
  auto [logConsoleLevel, logConsoleLevelSource] =
      GetStringConfigValue(document, {"Log", "Console"}, "Level", "TREVASKO_LOG_CONSOLE_LEVEL", "none");
  auto [logConsoleOutputStream, logConsoleOutputStreamSource] =
      GetStringConfigValue(document, {"Log", "Console"}, "OutputStream", "TREVASKO_LOG_CONSOLE_OUTPUT_STREAM", "StdErr");
  auto [logFileLevel, logFileLevelSource] =
      GetStringConfigValue(document, {"Log", "File"}, "Level", "TREVASKO_LOG_FILE_LEVEL", "info");
  auto logFileDirectory = GetStringConfigValue(document, {"Log", "File"}, "Directory", "TREVASKO_LOG_FILE_DIRECTORY",
                                               CryptoProviderOptions::DefaultLogFileDirectory())
                              .first;

  auto includeDummyX509CertificateForGpgKeys =
      GetBoolConfigValue(document, {}, "IncludeDummyX509CertificateForGpgKeys",
                         "TREVASKO_INCLUDE_DUMMY_X509CERTIFICATE_FOR_GPG_KEYS", false);
  auto useLegacyCryptokiCertificateType = GetBoolConfigValue(
      document, {}, "UseLegacyCryptokiCertificateType", "TREVASKO_USE_LEGACY_CRYPTOKI_CERTIFICATE_TYPE", false);

  // Created after the lookups; if a conversion below throws, the half-filled object is dropped and
  // the caller gets none.
  auto options = std::make_shared<CryptoProviderOptions>();
  // The asserted values were looked up with a default, so they are present here. Settings without
  // a default are passed on as optionals or tested first.
  options->SetApiUrl(ConvertToApiUrlUri(TREVASKO_ASSERT_NOT_NULL(apiUrl)));
  options->SetOrganizationId(organizationId);
  options->SetApiToken(apiToken);
  options->SetProjectSlug(projectSlug);
  options->SetSigningPolicySlug(signingPolicySlug);
  if (httpProxy) options->SetHttpProxy(platform::Uri::Parse(*httpProxy));
  // LoadTlsClientCertificate throws whatever the text is, so having this setting present, even as
  // an empty variable, ends loading here.
  if (tlsClientCertificate) options->SetTlsClientCertificate(LoadTlsClientCertificate(*tlsClientCertificate));
  options->SetServiceUnavailableTimeoutInSeconds(TREVASKO_ASSERT_NOT_NULL(serviceUnavailableTimeout));
  options->SetHttpRequestTimeoutInSeconds(TREVASKO_ASSERT_NOT_NULL(httpRequestTimeout));
  options->SetLogConsoleLevel(ConvertToLogLevel(TREVASKO_ASSERT_NOT_NULL(logConsoleLevel), logConsoleLevelSource));
  options->SetLogConsoleOutputStream(
      ConvertToLogConsoleOutputStream(TREVASKO_ASSERT_NOT_NULL(logConsoleOutputStream), logConsoleOutputStreamSource));
  options->SetLogFileLevel(ConvertToLogLevel(TREVASKO_ASSERT_NOT_NULL(logFileLevel), logFileLevelSource));
  options->SetLogFileDirectory(TREVASKO_ASSERT_NOT_NULL(logFileDirectory));
  options->SetIncludeDummyX509CertificateForGpgKeys(TREVASKO_ASSERT_NOT_NULL(includeDummyX509CertificateForGpgKeys));
  options->SetUseLegacyCryptokiCertificateType(TREVASKO_ASSERT_NOT_NULL(useLegacyCryptokiCertificateType));
  // The conversion to a pointer to const ends the building phase; the setters are out of reach for
  // the caller.
  return options;
}

std::string CryptoProviderConfigurationBuilder::ParseApiToken(const std::string& apiToken) {
  // The match is case-sensitive and looks at the beginning only, so a token that merely contains
  // "registry:" further on is returned unchanged. DPAPI is a Windows service, hence the refusal
  // here.
  if (apiToken.starts_with("encrypted:"))
    throw ConfigurationException("cannot use DPAPI-encrypted API tokens on non-Windows operating systems.");
  if (apiToken.starts_with("registry:"))
    throw ConfigurationException("cannot use registry-persisted API tokens on non-Windows operating systems.");
  return apiToken;
}

std::shared_ptr<const platform::crypto::X509Certificate> CryptoProviderConfigurationBuilder::LoadTlsClientCertificate(
    const std::string&) {
  throw ConfigurationException("cannot use TLS client certificates on non-Windows operating systems.");
}

std::unique_ptr<ConfigFileStream> CryptoProviderConfigurationBuilder::OpenConfigFilePath(
    const std::string& configFilePath) {
  // A variable holding only blanks is treated like an unset one and gives null, whereas a path
  // that cannot be opened is an error.
  if (platform::text::TrimWhiteSpace(configFilePath).empty()) return nullptr;
  try {
    return OpenForReading(configFilePath);
  } catch (const platform::IOException& e) {
    // Both kinds of opening failure, I/O and denied access, are reworded the same way, keeping the
    // platform's reason at the end.
    throw CannotBeRead(e.Message());
  } catch (const platform::UnauthorizedAccessException& e) {
    throw CannotBeRead(e.Message());
  }
}

json::Value CryptoProviderConfigurationBuilder::ParseJsonDocument(ConfigFileStream& fileStream) {
  std::string text;
  try {
    // Reading is kept apart from parsing so that each failure gets its own wording. Of the reading
    // failures only the size limit is reworded; an IOException travels on to the caller of Load.
    text = fileStream.ReadToEnd();
  } catch (const platform::os::FileTooLargeException& e) {
    throw CannotBeRead(e.Message());
  }
  try {
    return json::Parse(text, json::ReadOptions{.allowComments = true, .skipByteOrderMark = true});
  } catch (const platform::JsonException& e) {
    // Name() is the absolute path, which shows the user which file was read even when the variable
    // held a relative one.
    throw ConfigurationException("config file '" + fileStream.Name() + "' is not a valid JSON document: " + e.Message());
  }
}

ConfigValue CryptoProviderConfigurationBuilder::GetStringConfigValue(const json::Value* document,
                                                                     const std::vector<std::string>& jsonPropertyPath,
                                                                     const std::string& jsonPropertyName,
                                                                     const std::string& environmentVariableName,
                                                                     const std::optional<std::string>& defaultValue) {
  // Being set is what counts, not being non-empty: TREVASKO_PROJECT_SLUG="" yields an empty text
  // and hides the file's value and the default. The text is copied because later changes to the
  // environment may invalidate getenv's pointer.
  if (const char* value = std::getenv(environmentVariableName.c_str()))
    return {std::string(value), "environment variable '" + environmentVariableName + "'"};

  if (document != nullptr) {
    const json::Value* node = document;
    std::string dottedPath;
    // Walks down one object per name. For {"Log", "File"} and "Level", dottedPath grows to "Log."
    // and then "Log.File.", so the source reads "configuration file 'Log.File.Level'". A missing
    // object stops the walk with a null node, which leads to the default.
    for (const auto& name : jsonPropertyPath) {
      node = Property(*node, name);
      if (node == nullptr) break;
      dottedPath += name + ".";
    }
    if (node != nullptr) node = Property(*node, jsonPropertyName);
    // An explicit JSON null counts as not set, so a file can list a property and still leave it at
    // its default.
    if (node != nullptr && !node->IsNull())
      return {ValueText(*node), "configuration file '" + dottedPath + jsonPropertyName + "'"};
  }
  return {defaultValue, "default value"};
}

std::optional<platform::Guid> CryptoProviderConfigurationBuilder::GetGuidConfigValue(
    const json::Value* document, const std::vector<std::string>& jsonPropertyPath, const std::string& jsonPropertyName,
    const std::string& environmentVariableName, const std::optional<platform::Guid>& defaultValue) {
  // Passes no default to the text lookup, so an absent text means that the setting was found
  // nowhere. The typed default is then returned as it is, without a trip through text and parser.
  auto [text, source] = GetStringConfigValue(document, jsonPropertyPath, jsonPropertyName, environmentVariableName, std::nullopt);
  if (!text) return defaultValue;
  if (auto guid = platform::Guid::TryParse(*text)) return guid;
  throw ConfigurationException(source + " is not a GUID.");
}

std::optional<double> CryptoProviderConfigurationBuilder::GetDoubleConfigValue(
    const json::Value* document, const std::vector<std::string>& jsonPropertyPath, const std::string& jsonPropertyName,
    const std::string& environmentVariableName, const std::optional<double>& defaultValue) {
  // The source makes the message precise: "abc" in the request timeout variable gives "environment
  // variable 'TREVASKO_HTTP_REQUEST_TIMEOUT_IN_SECONDS' is not a number."
  auto [text, source] = GetStringConfigValue(document, jsonPropertyPath, jsonPropertyName, environmentVariableName, std::nullopt);
  if (!text) return defaultValue;
  if (auto number = platform::text::TryParseDouble(*text)) return number;
  throw ConfigurationException(source + " is not a number.");
}

std::optional<bool> CryptoProviderConfigurationBuilder::GetBoolConfigValue(
    const json::Value* document, const std::vector<std::string>& jsonPropertyPath, const std::string& jsonPropertyName,
    const std::string& environmentVariableName, const std::optional<bool>& defaultValue) {
  // Follows the same pattern: absent gives the default, parsable gives the value, and anything
  // else throws without falling back to the default.
  auto [text, source] = GetStringConfigValue(document, jsonPropertyPath, jsonPropertyName, environmentVariableName, std::nullopt);
  if (!text) return defaultValue;
  if (auto boolean = platform::text::TryParseBoolean(*text)) return boolean;
  throw ConfigurationException(source + " is not a boolean.");
}

platform::Uri CryptoProviderConfigurationBuilder::ConvertToApiUrlUri(const std::string& apiUrl) {
  try {
    // Rewords the parser's failure so that the user learns which setting is at fault.
    return platform::Uri::Parse(apiUrl);
  } catch (const platform::UriFormatException& e) {
    throw ConfigurationException("API URL is not a valid URI: " + e.Message());
  }
}

LogLevel CryptoProviderConfigurationBuilder::ConvertToLogLevel(const std::string& value, const std::string& source) {
  // Several words share a level, such as "verbose" with "trace" and "fatal" with "critical". The
  // error text below names one word per level, so a new level needs an entry in both places. Keys
  // must be lowercase, since the input is lowered before the comparison: "Warn" becomes "warn" and
  // gives Warning.
  static const std::pair<const char*, LogLevel> kWords[] = {
      {"trace", LogLevel::Trace},         {"verbose", LogLevel::Trace},   {"debug", LogLevel::Debug},
      {"info", LogLevel::Information},    {"information", LogLevel::Information},
      {"warn", LogLevel::Warning},        {"warning", LogLevel::Warning}, {"error", LogLevel::Error},
      {"fatal", LogLevel::Critical},      {"critical", LogLevel::Critical}, {"none", LogLevel::None},
  };
  const std::string word = platform::text::ToLowerInvariant(value);
  for (const auto& [text, level] : kWords)
    if (word == text) return level;
  throw ConfigurationException(source + " must be one of 'none', 'fatal', 'error', 'warning', 'info', 'debug' or 'verbose'.");
}

LogConsoleOutputStream CryptoProviderConfigurationBuilder::ConvertToLogConsoleOutputStream(const std::string& value,
                                                                                           const std::string& source) {
  // Case is ignored, so "stdout" works as well; other text, including an empty one, reaches the
  // throw.
  if (platform::text::EqualsOrdinalIgnoreCase(value, "StdOut")) return LogConsoleOutputStream::StdOut;
  if (platform::text::EqualsOrdinalIgnoreCase(value, "StdErr")) return LogConsoleOutputStream::StdErr;
  throw ConfigurationException(source + " must be either 'StdOut' or 'StdErr'.");
}

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Configuration
