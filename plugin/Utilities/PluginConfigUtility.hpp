#pragma once

#include <functional>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "base/configuration/CryptoProviderOptions.hpp"

namespace Trevasko::CryptoProviders::Notation::Utilities {

// Applies a request's `pluginConfig` to a copy of the start-up options.
struct PluginConfigUtility {
  using PluginConfig = std::vector<std::pair<std::string, std::optional<std::string>>>;
  using OptionsPtr = BaseLibrary::Configuration::CryptoProviderOptionsPtr;
  using Updater = std::function<OptionsPtr(const BaseLibrary::Configuration::CryptoProviderOptions&, const std::string&)>;

  // The seven keys, in the order they are applied.
  static const std::vector<std::string>& KnownPluginConfigKeys();

  // The options themselves without a pluginConfig or without known keys in it; else a new record.
  static OptionsPtr ParsePluginConfig(const OptionsPtr& options, const std::optional<PluginConfig>& pluginConfig);

  // Runs `updater` when the key (letter case ignored) is present with a value. A failure whose
  // exact type is one of `expectedExceptionTypes` becomes a NotationException naming the key.
  static OptionsPtr UpdateIfPresent(const OptionsPtr& options, const PluginConfig& pluginConfig,
                                    const std::string& parameterName, const Updater& updater,
                                    const std::vector<std::type_index>& expectedExceptionTypes);
};

}  // namespace Trevasko::CryptoProviders::Notation::Utilities
