#pragma once

#include <exception>
#include <string>

#include "platform/Exception.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::CommunicationChannels {

// Reading or appending a channel file failed.
class CommunicationChannelException final : public platform::Exception {
 public:
  explicit CommunicationChannelException(std::string message, std::exception_ptr inner = nullptr, bool entryWritten = false)
      : platform::Exception(std::move(message), std::move(inner)), entryWritten_(entryWritten) {}
  const char* TypeName() const override {
    return "Trevasko.CryptoProviders.BaseLibrary.Clients.CommunicationChannels.CommunicationChannelException";
  }
  // An append that failed only after its whole line was in the file (making it durable or
  // closing the file failed): the entry stands there.
  bool EntryWritten() const { return entryWritten_; }

 private:
  bool entryWritten_;
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::CommunicationChannels
