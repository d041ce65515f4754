#pragma once

#include <string>

#include "platform/json/JsonMapping.hpp"

namespace Trevasko::Application::Clients::ApiClient {

// Whether the signing-policy lookup also returns GPG keys; sent as the member name.
enum class IncludeGpgKeys : int { No = 0, Yes = 1, YesWithDummyX509CertificateBytes = 2 };

inline const platform::json::Enum<IncludeGpgKeys> kIncludeGpgKeysJson{
    {{IncludeGpgKeys::No, "No"},
     {IncludeGpgKeys::Yes, "Yes"},
     {IncludeGpgKeys::YesWithDummyX509CertificateBytes, "YesWithDummyX509CertificateBytes"}},
    platform::json::EnumText::NameAnyCase,
    "Trevasko.Application.Clients.ApiClient.IncludeGpgKeys"};

// The text of the query parameter: the member name (the number for a value that is no member).
inline std::string ToQueryText(IncludeGpgKeys value) { return kIncludeGpgKeysJson.Text(value); }

}  // namespace Trevasko::Application::Clients::ApiClient
