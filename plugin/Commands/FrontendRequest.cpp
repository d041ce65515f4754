/*
 * Prepares a frontend call in its constructor and releases the client in its destructor, so
 * callers need no cleanup code of their own.
 */
#include "plugin/Commands/FrontendRequest.hpp"

#include "base/configuration/Utilities/ObjectExtensions.hpp"
#include "plugin/Utilities/KeyIdUtility.hpp"
#include "plugin/Utilities/PluginConfigUtility.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands {

FrontendRequest::FrontendRequest(const std::string& keyId, const std::optional<PluginConfigEntries>& pluginConfig,
                                 const BaseLibrary::Configuration::CryptoProviderOptionsPtr& startUpOptions,
                                 FrontendApiClientFactory& apiClientFactory, platform::logging::ILogger& log) {
  // Splitting comes first, so a key id that cannot be split fails before a client is built.
  std::tie(projectSlug_, signingPolicySlug_) = Utilities::KeyIdUtility::SplitIntoProjectAndSigningPolicySlug(keyId);
  log.LogDebug("Using ProjectSlug/SigningPolicySlug '{ProjectSlug}/{SigningPolicySlug}'.", projectSlug_, signingPolicySlug_);

  options_ = Utilities::PluginConfigUtility::ParsePluginConfig(startUpOptions, pluginConfig);
  if (log.IsEnabled(platform::logging::LogLevel::Trace)) log.LogTrace("Updated options: {Options}", options_->ToJson());

  // Built last and from the merged options, not the start-up ones. A constructor that throws never
  // runs the destructor, so add no throwing step after a client has been obtained.
  client_ = apiClientFactory(options_);
  TREVASKO_ASSERT_NOT_NULL(client_);
}

FrontendRequest::~FrontendRequest() {
  if (client_) client_->Dispose();
}

}  // namespace Trevasko::CryptoProviders::Notation::Commands
