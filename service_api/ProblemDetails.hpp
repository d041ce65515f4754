#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/JsonMapping.hpp"

namespace Trevasko::Application::Clients::ApiClient {

// The service's problem-details document (RFC 7807). Every member of the document other than the
// five named ones is kept, with its value as read, in AdditionalProperties (never absent).
struct ProblemDetails {
  std::optional<std::string> Type;
  std::optional<std::string> Title;
  std::optional<std::int32_t> Status;
  std::optional<std::string> Detail;
  std::optional<std::string> Instance;
  platform::json::ExtensionMemberList AdditionalProperties;
  bool operator==(const ProblemDetails&) const = default;
};

}  // namespace Trevasko::Application::Clients::ApiClient
