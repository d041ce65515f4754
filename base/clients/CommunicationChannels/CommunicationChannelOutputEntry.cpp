#include "base/clients/CommunicationChannels/CommunicationChannelOutputEntry.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::CommunicationChannels {

std::string ToString(CommunicationChannelOutputEntryResultType value) {
  return kResultTypeNames.Text(value);
}

std::string ToString(CommunicationChannelOutputEntryErrorCodeSignServiceErrorType value) {
  return kSignServiceErrorTypeNames.Text(value);
}

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::CommunicationChannels
