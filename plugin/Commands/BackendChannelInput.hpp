#pragma once

#include <string>

#include "base/clients/CommunicationChannels/CommunicationChannelInput.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands {

inline constexpr const char* kChannelInputCouldNotBeParsed = "CommunicationChannel input could not be parsed";

// Reads the input file of the channel `keyId`. Any failure, whatever its kind, becomes a
// NotationException (VALIDATION_ERROR, "CommunicationChannel input could not be parsed") with
// the failure as inner failure.
BaseLibrary::Clients::CommunicationChannels::CommunicationChannelInput ReadBackendChannelInput(const std::string& keyId);

}  // namespace Trevasko::CryptoProviders::Notation::Commands
