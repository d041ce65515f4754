#include "plugin/Utilities/PluginConfigUtility.hpp"

#include <typeinfo>
#include <unordered_set>

#include "base/configuration/ConfigurationException.hpp"
#include "base/configuration/CryptoProviderConfigurationBuilder.hpp"
#include "base/configuration/Utilities/StringExtensions.hpp"
#include "platform/Exception.hpp"
#include "platform/Guid.hpp"
#include "platform/SecretRegistry.hpp"
#include "platform/Uri.hpp"
#include "platform/text/Invariant.hpp"
#include "plugin/ErrorHandling/NotationException.hpp"
#include "plugin/Utilities/ApiTokenRedaction.hpp"

namespace Trevasko::CryptoProviders::Notation::Utilities {

using BaseLibrary::Configuration::ConfigurationException;
using BaseLibrary::Configuration::CryptoProviderConfigurationBuilder;
using BaseLibrary::Configuration::CryptoProviderOptions;
using ErrorHandling::ErrorCodes;
using ErrorHandling::NotationException;

namespace {

// The result has three states: a null pointer when the key is absent, a pointer to an empty
// optional when it is present with null, and a pointer to a filled one otherwise. It points into
// the given config, so it is valid only until that vector changes.
const std::optional<std::string>* Find(const PluginConfigUtility::PluginConfig& config, const std::string& key) {
  for (const auto& [name, value] : config)
    if (platform::text::EqualsOrdinalIgnoreCase(name, key)) return &value;
  return nullptr;
}

bool IsKnown(const std::string& key) {
  for (const auto& known : PluginConfigUtility::KnownPluginConfigKeys())
    if (platform::text::EqualsOrdinalIgnoreCase(known, key)) return true;
  return false;
}

// Each updater copies the options and replaces one member.
template <class Change>
PluginConfigUtility::Updater Replace(Change change) {
  // The change is captured by value because the updater outlives this call. If it throws, the
  // half-changed copy is discarded and the source record is untouched.
  return [change](const CryptoProviderOptions& options, const std::string& value) -> PluginConfigUtility::OptionsPtr {
    auto copy = CryptoProviderOptions::CopyFrom(options);
    change(*copy, value);
    return copy;
  };
}

}  // namespace

// This list only decides which keys are accepted; the calls in ParsePluginConfig do the applying.
// A new key needs both: listed here alone it would be accepted and ignored, and applied there
// alone it would be refused as unknown.
const std::vector<std::string>& PluginConfigUtility::KnownPluginConfigKeys() {
  static const std::vector<std::string> keys{"ApiUrl",
                                             "OrganizationId",
                                             "ApiToken",
                                             "HttpProxy",
                                             "TlsClientCertificate",
                                             "ServiceUnavailableTimeoutInSeconds",
                                             "HttpRequestTimeoutInSeconds"};
  return keys;
}

PluginConfigUtility::OptionsPtr PluginConfigUtility::ParsePluginConfig(const OptionsPtr& options,
                                                                       const std::optional<PluginConfig>& pluginConfig) {
  platform::ThrowIfNull(options, "options");
  if (!pluginConfig) return options;

  // The request's secrets become known before any key is looked at, so that no failure can show them.
  for (const auto& [key, value] : *pluginConfig) {
    if (!value) continue;
    if (ApiTokenRedaction::IsApiTokenKey(key))
      platform::SecretRegistry::Register(*value);
    else if (platform::text::EqualsOrdinalIgnoreCase(key, "ApiUrl") || platform::text::EqualsOrdinalIgnoreCase(key, "HttpProxy"))
      platform::SecretRegistry::RegisterUriCredentials(*value);
  }

  // The copy whose keys compare without regard to letter case.
  PluginConfig config;
  std::unordered_set<std::u32string> keys;
  for (const auto& entry : *pluginConfig) {
    if (!keys.insert(platform::text::OrdinalIgnoreCaseKey(entry.first)).second)
      throw platform::ArgumentException("An item with the same key has already been added. Key: " + entry.first);
    config.push_back(entry);
  }

  std::string unknown;
  for (const auto& [key, value] : *pluginConfig) {
    if (IsKnown(key)) continue;
    unknown += (unknown.empty() ? "'" : ", '") + key + "'";
  }
  if (!unknown.empty())
    throw NotationException("Unknown pluginConfig parameter(s): " + unknown + ".", ErrorCodes::ValidationError);

  using BaseLibrary::Utilities::StringExtensions;
  const std::type_index uriFormat = typeid(platform::UriFormatException);
  const std::type_index format = typeid(platform::FormatException);
  const std::type_index configuration = typeid(ConfigurationException);
  const std::type_index overflow = typeid(platform::OverflowException);

  OptionsPtr current = options;
  current = UpdateIfPresent(current, config, "ApiUrl", Replace([](CryptoProviderOptions& o, const std::string& v) {
                              o.SetApiUrl(platform::Uri::Parse(StringExtensions::EnsureTrailingSlash(v)));
                            }),
                            {uriFormat});
  current = UpdateIfPresent(current, config, "OrganizationId", Replace([](CryptoProviderOptions& o, const std::string& v) {
                              o.SetOrganizationId(platform::Guid::Parse(v));
                            }),
                            {format});
  current = UpdateIfPresent(current, config, "ApiToken", Replace([](CryptoProviderOptions& o, const std::string& v) {
                              o.SetApiToken(CryptoProviderConfigurationBuilder::ParseApiToken(v));
                            }),
                            {configuration});
  current = UpdateIfPresent(current, config, "HttpProxy", Replace([](CryptoProviderOptions& o, const std::string& v) {
                              o.SetHttpProxy(platform::Uri::Parse(v));
                            }),
                            {uriFormat});
  current = UpdateIfPresent(current, config, "TlsClientCertificate",
                            Replace([](CryptoProviderOptions& o, const std::string& v) {
                              o.SetTlsClientCertificate(CryptoProviderConfigurationBuilder::LoadTlsClientCertificate(v));
                            }),
                            {configuration});
  current = UpdateIfPresent(current, config, "ServiceUnavailableTimeoutInSeconds",
                            Replace([](CryptoProviderOptions& o, const std::string& v) {
                              o.SetServiceUnavailableTimeoutInSeconds(platform::text::ParseInt32(v));
                            }),
                            {overflow});
  current = UpdateIfPresent(current, config, "HttpRequestTimeoutInSeconds",
                            Replace([](CryptoProviderOptions& o, const std::string& v) {
                              o.SetHttpRequestTimeoutInSeconds(platform::text::ParseInt32(v));
                            }),
                            {overflow});
  return current;
}

PluginConfigUtility::OptionsPtr PluginConfigUtility::UpdateIfPresent(const OptionsPtr& options, const PluginConfig& pluginConfig,
                                                                     const std::string& parameterName, const Updater& updater,
                                                                     const std::vector<std::type_index>& expectedExceptionTypes) {
  platform::ThrowIfNull(options, "options");
  if (!updater) throw platform::ArgumentNullException("updater");
  const std::optional<std::string>* value = Find(pluginConfig, parameterName);
  // An absent key and a null value both leave the option alone. An empty string counts as a value
  // and goes to the updater.
  if (!value || !*value) return options;
  try {
    return updater(*options, **value);
  } catch (const platform::Exception& e) {
    // The exception is caught by reference so that typeid sees its real type; caught by value it
    // would be sliced to the base class and match none of the specific types.
    for (const auto& type : expectedExceptionTypes) {
      if (std::type_index(typeid(e)) == type) {
        // The text names the key but not its value; the original exception travels along as the
        // cause.
        throw NotationException("Cannot parse pluginConfig parameter '" + parameterName + "'.", ErrorCodes::ValidationError,
                                std::current_exception());
      }
    }
    // A bare throw passes on the original exception object with its type intact.
    throw;
  }
}

}  // namespace Trevasko::CryptoProviders::Notation::Utilities
