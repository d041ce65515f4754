#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/clients/CommunicationChannels/CommunicationChannelInput.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands {

inline constexpr const char* kChannelInputCouldNotBeParsed = "CommunicationChannel input could not be parsed";

// Reads the input file of the channel `keyId`. Any failure, whatever its kind, becomes a
// NotationException (VALIDATION_ERROR, "CommunicationChannel input could not be parsed") with
// the failure as inner failure.
BaseLibrary::Clients::CommunicationChannels::CommunicationChannelInput ReadBackendChannelInput(const std::string& keyId);

// Refuses a channel chain of more certificates than any real chain holds
// (platform::crypto::kMaxChainCertificates): a NotationException with VALIDATION_ERROR.
void CheckBackendCertificateChainLength(const std::vector<std::vector<std::uint8_t>>& chainLeafToRoot);

}  // namespace Trevasko::CryptoProviders::Notation::Commands
