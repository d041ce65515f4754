#pragma once

#include "platform/json/JsonMapping.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands {

// The `pluginConfig` object of a request: text keys in document order, values possibly absent.
using PluginConfigEntries = platform::json::StringMap::Entries;

// What the record text forms show in place of the entries (they may hold the API token).
inline constexpr const char* kPluginConfigLabel = "System.Collections.Generic.Dictionary`2[System.String,System.String]";

}  // namespace Trevasko::CryptoProviders::Notation::Commands
