#pragma once

#include <optional>
#include <string>

namespace platform::text {

// The standard name of an HTTP status without blanks ("Unauthorized", "TooManyRequests"); none
// for a status that has no standard name.
std::optional<std::string> GetStandardStatusName(int statusCode);

}  // namespace platform::text
