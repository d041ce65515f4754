#pragma once

#include <string>
#include <vector>

namespace Trevasko::CryptoProviders::Notation {

// The contract versions the plugin accepts: exactly "1.0". Program publishes them as its
// SupportedContractVersions; the contract version check and the metadata command read them from
// here, below Program.
inline const std::vector<std::string>& SupportedContractVersions() {
  static const std::vector<std::string> versions{"1.0"};
  return versions;
}

}  // namespace Trevasko::CryptoProviders::Notation
