#pragma once

namespace platform::text {

// What a text shows in place of an API token: the recorded command line, the request dumps and
// the text and JSON forms of the options.
inline constexpr char kRedactedApiToken[] = "<RedactedApiToken>";

}  // namespace platform::text
