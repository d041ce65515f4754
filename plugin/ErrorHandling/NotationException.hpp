#pragma once

#include <exception>
#include <string>

#include "platform/Exception.hpp"
#include "plugin/ErrorHandling/ErrorCodes.hpp"

namespace Trevasko::CryptoProviders::Notation::ErrorHandling {

// A failure of the plugin's own code that carries the error code to report.
class NotationException final : public platform::Exception {
 public:
  NotationException(std::string message, ErrorCodes errorCode, std::exception_ptr inner = nullptr)
      : platform::Exception(std::move(message), std::move(inner)), errorCode_(errorCode) {}

  const char* TypeName() const override { return "Trevasko.CryptoProviders.Notation.ErrorHandling.NotationException"; }
  ErrorCodes ErrorCode() const { return errorCode_; }

 private:
  ErrorCodes errorCode_;
};

}  // namespace Trevasko::CryptoProviders::Notation::ErrorHandling
