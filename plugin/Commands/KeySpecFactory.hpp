#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plugin/Commands/KeySpec.hpp"
#include "service_api/KeyAlgorithmGroup.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands {

struct KeySpecFactory {
  // The key spec of a key; refuses what Notation cannot name with NotationException
  // (VALIDATION_ERROR). The curve counts for ECDSA keys only.
  static KeySpec Create(Application::Clients::ApiClient::KeyAlgorithmGroup keyAlgorithmGroup, std::int32_t keySizeInBits,
                        const std::optional<std::string>& curveOid);
};

}  // namespace Trevasko::CryptoProviders::Notation::Commands
