/*
 * Takes the enumeration texts from the JSON codecs, so that logs and channel files use the same
 * names.
 */
#include "base/clients/CommunicationChannels/CommunicationChannelOutputEntry.hpp"

#include "base/clients/CommunicationChannels/CommunicationChannelJsonMetadata.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::CommunicationChannels {

// Defined here and not in the header because the metadata header itself includes that header.
std::string ToString(CommunicationChannelOutputEntryResultType value) {
  return CommunicationChannelJsonMetadata::ResultType.Text(value);
}

std::string ToString(CommunicationChannelOutputEntryErrorCodeSignServiceErrorType value) {
  return CommunicationChannelJsonMetadata::SignServiceErrorType.Text(value);
}

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::CommunicationChannels
