#pragma once

#include <optional>
#include <string>

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Backend {

// The standard name of an HTTP status without blanks ("Unauthorized", "TooManyRequests"); none
// for a status that has no standard name.
std::optional<std::string> GetStandardStatusName(int statusCode);

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Backend
