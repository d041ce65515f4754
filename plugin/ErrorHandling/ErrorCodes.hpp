#pragma once

#include <string>

#include "platform/json/JsonMapping.hpp"

namespace Trevasko::CryptoProviders::Notation::ErrorHandling {

// The error codes of the Notation plugin contract.
enum class ErrorCodes : int {
  ValidationError = 0,
  UnsupportedContractVersion = 1,
  AccessDenied = 2,
  Timeout = 3,
  Throttled = 4,
  Error = 5,
};

// The JSON texts of the error document.
inline const platform::json::Enum<ErrorCodes> kErrorCodesJson{
    {{ErrorCodes::ValidationError, "VALIDATION_ERROR"},
     {ErrorCodes::UnsupportedContractVersion, "UNSUPPORTED_CONTRACT_VERSION"},
     {ErrorCodes::AccessDenied, "ACCESS_DENIED"},
     {ErrorCodes::Timeout, "TIMEOUT"},
     {ErrorCodes::Throttled, "THROTTLED"},
     {ErrorCodes::Error, "ERROR"}},
    platform::json::EnumText::WrittenForm,
    "ErrorCodes"};

// The member names, as the channel's output entries record them.
inline const platform::json::Enum<ErrorCodes> kErrorCodesNames{
    {{ErrorCodes::ValidationError, "ValidationError"},
     {ErrorCodes::UnsupportedContractVersion, "UnsupportedContractVersion"},
     {ErrorCodes::AccessDenied, "AccessDenied"},
     {ErrorCodes::Timeout, "Timeout"},
     {ErrorCodes::Throttled, "Throttled"},
     {ErrorCodes::Error, "Error"}},
    platform::json::EnumText::Name,
    "ErrorCodes"};

inline std::string ToMemberName(ErrorCodes code) { return kErrorCodesNames.Text(code); }

}  // namespace Trevasko::CryptoProviders::Notation::ErrorHandling
