/*
 * Loads a channel's input for both backend parts, the key describer and the signature generator,
 * so that the two report an unusable input with the same error.
 */
#include "plugin/Commands/BackendChannelInput.hpp"

#include <exception>

#include "base/clients/CommunicationChannels/CommunicationChannel.hpp"
#include "plugin/ErrorHandling/NotationException.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands {

BaseLibrary::Clients::CommunicationChannels::CommunicationChannelInput ReadBackendChannelInput(const std::string& keyId) {
  try {
    // The channel is constructed inside the try, so an exception from its constructor is wrapped
    // just like one from reading the file.
    return BaseLibrary::Clients::CommunicationChannels::CommunicationChannel(keyId).ReadInputFile();
  } catch (...) {
    throw ErrorHandling::NotationException(kChannelInputCouldNotBeParsed, ErrorHandling::ErrorCodes::ValidationError,
                                           std::current_exception());
  }
}

}  // namespace Trevasko::CryptoProviders::Notation::Commands
