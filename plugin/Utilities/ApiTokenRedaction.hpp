#pragma once

#include <string>
#include <string_view>

namespace Trevasko::CryptoProviders::Notation::Utilities {

inline constexpr const char* kUnparseableInputRedacted = "<unparseable input redacted>";

struct ApiTokenRedaction {
  // The request text as the Trace line shows it. A valid document without a member named ApiToken
  // (any letter case, at any depth, so also in every pluginConfig object however often it occurs)
  // and without an HttpProxy or ApiUrl member (any letter case) whose URL carries a password (with
  // or without a scheme) is shown as received; one with such members is re-written compact with
  // each token replaced by "<RedactedApiToken>" and each URL password by "***". Text that is no
  // valid JSON is shown unchanged unless it could spell such a member (the letters "apitoken",
  // "httpproxy" or "apiurl" in any case, an escape, or non-ASCII characters), in which case only a
  // placeholder is shown.
  static std::string RedactInputJson(std::string_view inputJson);

  // Whether a member name stands for the API token ("ApiToken" in any letter case).
  static bool IsApiTokenKey(std::string_view name);
};

}  // namespace Trevasko::CryptoProviders::Notation::Utilities
