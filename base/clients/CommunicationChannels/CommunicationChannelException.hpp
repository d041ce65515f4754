#pragma once

#include <exception>
#include <string>

#include "platform/Exception.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::CommunicationChannels {

// Reading or appending a channel file failed.
class CommunicationChannelException final : public platform::Exception {
 public:
  explicit CommunicationChannelException(std::string message, std::exception_ptr inner = nullptr)
      : platform::Exception(std::move(message), std::move(inner)) {}
  const char* TypeName() const override {
    return "Trevasko.CryptoProviders.BaseLibrary.Clients.CommunicationChannels.CommunicationChannelException";
  }
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::CommunicationChannels
