/*
 * Reads the input of a backend channel and limits the length of its certificate chain, reporting
 * problems of both kinds as validation errors that the commands can pass on.
 */
#include "plugin/Commands/BackendChannelInput.hpp"

#include <exception>

#include "base/clients/CommunicationChannels/CommunicationChannel.hpp"
#include "platform/crypto/X509Certificate.hpp"
#include "plugin/ErrorHandling/NotationException.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands {

BaseLibrary::Clients::CommunicationChannels::CommunicationChannelInput ReadBackendChannelInput(const std::string& keyId) {
  try {
    // The channel is constructed inside the try as well, so a key id that its constructor refuses
    // is reported in the same way as an unreadable file.
    return BaseLibrary::Clients::CommunicationChannels::CommunicationChannel(keyId).ReadInputFile();
  } catch (...) {
    throw ErrorHandling::NotationException(kChannelInputCouldNotBeParsed, ErrorHandling::ErrorCodes::ValidationError,
                                           std::current_exception());
  }
}

void CheckBackendCertificateChainLength(const std::vector<std::vector<std::uint8_t>>& chainLeafToRoot) {
  // A chain of exactly the maximum length passes, and so does an empty one: only the upper bound
  // is checked here.
  if (chainLeafToRoot.size() <= platform::crypto::kMaxChainCertificates) return;
  throw ErrorHandling::NotationException("CommunicationChannel input contains more than " +
                                             std::to_string(platform::crypto::kMaxChainCertificates) +
                                             " certificates in CertificateChainBytes",
                                         ErrorHandling::ErrorCodes::ValidationError);
}

}  // namespace Trevasko::CryptoProviders::Notation::Commands
