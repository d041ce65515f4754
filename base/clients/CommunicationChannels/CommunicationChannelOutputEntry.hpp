#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Exception.hpp"
#include "platform/Guid.hpp"
#include "platform/RecordText.hpp"
#include "platform/json/JsonMapping.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::CommunicationChannels {

// The numbers matter beyond this code, since the JSON reader accepts a number in place of a name:
// 1 reads as Error. Renumbering would change the meaning of such files.
enum class CommunicationChannelOutputEntryResultType : std::int32_t { Ok = 0, Error = 1 };

enum class CommunicationChannelOutputEntryErrorCodeSignServiceErrorType : std::int32_t {
  NonSuccessStatusCode = 0,       // the sign service answered with an error status
  GeneralCommunicationError = 1,  // no usable answer
};

// The member names of the two enumerations, for their text form here and for their JSON form
// (CommunicationChannelJsonMetadata): written by name, read from a name in any letter case.
inline const platform::json::Enum<CommunicationChannelOutputEntryResultType> kResultTypeNames{
    {{CommunicationChannelOutputEntryResultType::Ok, "Ok"}, {CommunicationChannelOutputEntryResultType::Error, "Error"}},
    platform::json::EnumText::NameIgnoreCase,
    "CommunicationChannelOutputEntryResultType"};

inline const platform::json::Enum<CommunicationChannelOutputEntryErrorCodeSignServiceErrorType> kSignServiceErrorTypeNames{
    {{CommunicationChannelOutputEntryErrorCodeSignServiceErrorType::NonSuccessStatusCode, "NonSuccessStatusCode"},
     {CommunicationChannelOutputEntryErrorCodeSignServiceErrorType::GeneralCommunicationError, "GeneralCommunicationError"}},
    platform::json::EnumText::NameIgnoreCase,
    "CommunicationChannelOutputEntryErrorCodeSignServiceErrorType"};

// These free functions are hidden by the ToString members of the classes below, which therefore
// call them with the CommunicationChannels qualifier.
std::string ToString(CommunicationChannelOutputEntryResultType value);
std::string ToString(CommunicationChannelOutputEntryErrorCodeSignServiceErrorType value);

// The failure that an error entry records.
class CommunicationChannelOutputEntryErrorCode {
 public:
  // Accepts any combination, including no name at all. Whether the status code fits the error type
  // is left to the caller.
  CommunicationChannelOutputEntryErrorCode(std::int32_t code, std::optional<std::string> name,
                                           std::optional<CommunicationChannelOutputEntryErrorCodeSignServiceErrorType> signServiceErrorType,
                                           std::optional<std::int32_t> signServiceStatusCode)
      : code_(code), name_(std::move(name)), errorType_(signServiceErrorType), statusCode_(signServiceStatusCode) {}

  std::int32_t Code() const { return code_; }
  const std::optional<std::string>& Name() const { return name_; }
  const std::optional<CommunicationChannelOutputEntryErrorCodeSignServiceErrorType>& SignServiceErrorType() const {
    return errorType_;
  }
  const std::optional<std::int32_t>& SignServiceStatusCode() const { return statusCode_; }

  bool operator==(const CommunicationChannelOutputEntryErrorCode&) const = default;
  std::string ToString() const {
    // Absent members are shown as empty text, so a missing name and an empty name look alike here,
    // although operator== and the JSON form tell them apart. A status of 0 still shows as "0".
    return platform::RecordText(
        "CommunicationChannelOutputEntryErrorCode",
        {{"Code", std::to_string(code_)},
         {"Name", name_.value_or("")},
         {"SignServiceErrorType", errorType_ ? CommunicationChannels::ToString(*errorType_) : ""},
         {"SignServiceStatusCode", statusCode_ ? std::to_string(*statusCode_) : ""}});
  }

 private:
  std::int32_t code_;
  std::optional<std::string> name_;
  std::optional<CommunicationChannelOutputEntryErrorCodeSignServiceErrorType> errorType_;
  std::optional<std::int32_t> statusCode_;
};

// One line of the channel's output file.
class CommunicationChannelOutputEntry {
 public:
  // Only the function name is checked for absence. Nothing ties result to errorCode, so the caller
  // must pass an error code with Error and leave it out with Ok.
  CommunicationChannelOutputEntry(CommunicationChannelOutputEntryResultType result, std::optional<std::string> functionName,
                                  std::uint64_t timestamp, std::optional<CommunicationChannelOutputEntryErrorCode> errorCode,
                                  std::optional<platform::Guid> signServiceCertificateId)
      : result_(result),
        functionName_(platform::ThrowIfNull(std::move(functionName), "FunctionName")),
        timestamp_(timestamp),
        errorCode_(std::move(errorCode)),
        signServiceCertificateId_(signServiceCertificateId) {}

  CommunicationChannelOutputEntryResultType Result() const { return result_; }
  const std::string& FunctionName() const { return functionName_; }
  // Whole seconds since 1970-01-01T00:00:00Z.
  std::uint64_t Timestamp() const { return timestamp_; }
  // Test it before use; it is empty when the entry was built without a failure.
  const std::optional<CommunicationChannelOutputEntryErrorCode>& ErrorCode() const { return errorCode_; }
  const std::optional<platform::Guid>& SignServiceCertificateId() const { return signServiceCertificateId_; }

  bool operator==(const CommunicationChannelOutputEntry&) const = default;
  std::string ToString() const {
    // The error code's own text is nested inside this one. An absent error code or certificate ID
    // shows as empty text.
    return platform::RecordText("CommunicationChannelOutputEntry",
                                {{"Result", CommunicationChannels::ToString(result_)},
                                 {"FunctionName", functionName_},
                                 {"Timestamp", std::to_string(timestamp_)},
                                 {"ErrorCode", errorCode_ ? errorCode_->ToString() : ""},
                                 {"SignServiceCertificateId", signServiceCertificateId_ ? signServiceCertificateId_->ToString() : ""}});
  }

 private:
  CommunicationChannelOutputEntryResultType result_;
  std::string functionName_;
  std::uint64_t timestamp_;
  std::optional<CommunicationChannelOutputEntryErrorCode> errorCode_;
  std::optional<platform::Guid> signServiceCertificateId_;
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::CommunicationChannels
