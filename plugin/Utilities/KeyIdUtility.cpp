/*
 * Splits a key id at its slashes and hands back the two pieces, or throws when the shape is wrong.
 */
#include "plugin/Utilities/KeyIdUtility.hpp"

#include <vector>

#include "platform/text/Invariant.hpp"
#include "plugin/ErrorHandling/NotationException.hpp"

namespace Trevasko::CryptoProviders::Notation::Utilities {
std::pair<std::string, std::string> KeyIdUtility::SplitIntoProjectAndSigningPolicySlug(const std::string& keyId) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // Empty pieces are kept so that surplus slashes count: "a/b/" gives "a", "b" and "", three
  // pieces, and is refused. Empty text gives one empty piece.
  for (;;) {
    auto slash = keyId.find('/', start);
    pieces.push_back(keyId.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // The count is tested first because the indexing after it relies on two pieces.
  if (pieces.size() != 2 || platform::text::IsNullOrWhiteSpace(pieces[0]) || platform::text::IsNullOrWhiteSpace(pieces[1])) {
    throw ErrorHandling::NotationException(
        "Key ID '" + keyId + "' is not valid. Expected format: <ProjectSlug>/<SigningPolicySlug>.",
        ErrorHandling::ErrorCodes::ValidationError);
  }
  return {pieces[0], pieces[1]};
}

}  // namespace Trevasko::CryptoProviders::Notation::Utilities
