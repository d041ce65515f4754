#pragma once

#include <string>
#include <utility>

namespace Trevasko::CryptoProviders::Notation::Utilities {

struct KeyIdUtility {
  // "<ProjectSlug>/<SigningPolicySlug>" into its two pieces, blanks kept. Throws
  // NotationException (VALIDATION_ERROR) unless there are exactly two non-blank pieces.
  static std::pair<std::string, std::string> SplitIntoProjectAndSigningPolicySlug(const std::string& keyId);
};

}  // namespace Trevasko::CryptoProviders::Notation::Utilities
