/*
 * Holds a validated, read-only describe-key request together with the JSON mapping that fills it.
 * The mapping names the same three values, in the same order, as the constructor takes them.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/Exception.hpp"
#include "platform/RecordText.hpp"
#include "platform/json/JsonMapping.hpp"
#include "plugin/Commands/PluginConfig.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::DescribeKey {

// The "describe-key" request.
class DescribeKeyCommandInputDto {
 public:
  // Takes optionals so that a field missing from the JSON can reach the null check; contract
  // version and key id are required, while the plugin config may be absent. The first two
  // parameters share a type, so swapping them would still compile.
  DescribeKeyCommandInputDto(std::optional<std::string> contractVersion, std::optional<std::string> keyId,
                             std::optional<PluginConfigEntries> pluginConfig)
      : contractVersion_(platform::ThrowIfNull(std::move(contractVersion), "ContractVersion")),
        keyId_(platform::ThrowIfNull(std::move(keyId), "KeyId")),
        pluginConfig_(std::move(pluginConfig)) {}

  const std::string& ContractVersion() const { return contractVersion_; }
  const std::string& KeyId() const { return keyId_; }
  const std::optional<PluginConfigEntries>& PluginConfig() const { return pluginConfig_; }

  // An absent plugin config and a present but empty one compare as different.
  bool operator==(const DescribeKeyCommandInputDto&) const = default;
  std::string ToString() const {
    // For the plugin config only a fixed label is printed, or nothing when it is absent, which
    // keeps its entries out of the text.
    return platform::RecordText("DescribeKeyCommandInputDto", {{"ContractVersion", contractVersion_},
                                                               {"KeyId", keyId_},
                                                               {"PluginConfig", pluginConfig_ ? kPluginConfigLabel : ""}});
  }

 private:
  std::string contractVersion_;
  std::string keyId_;
  std::optional<PluginConfigEntries> pluginConfig_;
};

inline const auto kDescribeKeyCommandInputJsonMetadata = platform::json::Record<DescribeKeyCommandInputDto>(
    platform::json::Field("contractVersion", platform::json::String(), &DescribeKeyCommandInputDto::ContractVersion),
    platform::json::Field("keyId", platform::json::String(), &DescribeKeyCommandInputDto::KeyId),
    platform::json::Field("pluginConfig", platform::json::StringMap(), &DescribeKeyCommandInputDto::PluginConfig));

}  // namespace Trevasko::CryptoProviders::Notation::Commands::DescribeKey
