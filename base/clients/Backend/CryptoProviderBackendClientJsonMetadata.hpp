#pragma once

#include <cstdint>

#include "platform/json/JsonMapping.hpp"
#include "service_api/ProblemDetails.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Backend {

// The problem document of an error answer: the five named members, then every other member as
// an extension member with its value as read. Written compact, absent members as null.
struct CryptoProviderBackendClientJsonMetadata {
  using ProblemDetailsType = Application::Clients::ApiClient::ProblemDetails;

  static inline const auto ProblemDetails = platform::json::Record<ProblemDetailsType>(
      platform::json::Field("type", platform::json::String(), &ProblemDetailsType::Type),
      platform::json::Field("title", platform::json::String(), &ProblemDetailsType::Title),
      platform::json::Field("status", platform::json::Optional<platform::json::Integer<std::int32_t>>(), &ProblemDetailsType::Status),
      platform::json::Field("detail", platform::json::String(), &ProblemDetailsType::Detail),
      platform::json::Field("instance", platform::json::String(), &ProblemDetailsType::Instance),
      platform::json::ExtensionMembers(&ProblemDetailsType::AdditionalProperties));
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Backend
