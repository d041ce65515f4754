#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/configuration/CryptoProviderOptions.hpp"
#include "platform/logging/Logger.hpp"
#include "plugin/Commands/FrontendApiClientFactory.hpp"
#include "plugin/Commands/PluginConfig.hpp"
#include "plugin/Utilities/DisposableCryptoProviderFrontendClient.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands {

// What the frontend describer and generator open for one request: the slugs of the key id, the
// options after the request's pluginConfig, and the frontend client built for those options.
// The client and its container are released when this object goes, on every path.
class FrontendRequest {
 public:
  FrontendRequest(const std::string& keyId, const std::optional<PluginConfigEntries>& pluginConfig,
                  const BaseLibrary::Configuration::CryptoProviderOptionsPtr& startUpOptions,
                  FrontendApiClientFactory& apiClientFactory, platform::logging::ILogger& log);
  ~FrontendRequest();
  FrontendRequest(const FrontendRequest&) = delete;
  FrontendRequest& operator=(const FrontendRequest&) = delete;

  const std::string& ProjectSlug() const { return projectSlug_; }
  const std::string& SigningPolicySlug() const { return signingPolicySlug_; }
  const BaseLibrary::Configuration::CryptoProviderOptions& Options() const { return *options_; }
  Utilities::DisposableCryptoProviderFrontendClient::Client& ApiClient() const { return client_->ApiClient(); }

 private:
  std::string projectSlug_;
  std::string signingPolicySlug_;
  BaseLibrary::Configuration::CryptoProviderOptionsPtr options_;
  std::shared_ptr<Utilities::DisposableCryptoProviderFrontendClient> client_;
};

}  // namespace Trevasko::CryptoProviders::Notation::Commands
