/*
 * Holds one error code and its message, and describes to the JSON mapping how the pair is written
 * as the plugin's error document. The mapping reads both values through the accessors.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/Exception.hpp"
#include "platform/json/JsonMapping.hpp"
#include "plugin/ErrorHandling/ErrorCodes.hpp"

namespace Trevasko::CryptoProviders::Notation::ErrorHandling {

// The error document of the plugin contract.
class ErrorDto {
 public:
  // The message is optional only on the way in: an absent one is refused here, so the stored
  // string needs no later test.
  ErrorDto(ErrorCodes errorCode, std::optional<std::string> errorMessage)
      : errorCode_(errorCode), errorMessage_(platform::ThrowIfNull(std::move(errorMessage), "ErrorMessage")) {}
  ErrorCodes ErrorCode() const { return errorCode_; }
  const std::string& ErrorMessage() const { return errorMessage_; }
  bool operator==(const ErrorDto&) const = default;
  std::string ToString() const {
    return "ErrorDto { ErrorCode = " + ToMemberName(errorCode_) + ", ErrorMessage = " + errorMessage_ + " }";
  }

 private:
  ErrorCodes errorCode_;
  std::string errorMessage_;
};

// The code is written in its contract form, such as VALIDATION_ERROR, whereas ToString shows the
// member name ValidationError.
inline const auto kErrorCodeJsonMetadata = platform::json::Record<ErrorDto>(
    platform::json::Field("errorCode", kErrorCodesJson, &ErrorDto::ErrorCode),
    platform::json::Field("errorMessage", platform::json::String(), &ErrorDto::ErrorMessage));

}  // namespace Trevasko::CryptoProviders::Notation::ErrorHandling
