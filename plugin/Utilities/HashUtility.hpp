#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugin/Commands/HashAlgorithm.hpp"

namespace Trevasko::CryptoProviders::Notation::Utilities {

struct HashUtility {
  // The digest of the bytes that the standard Base64 text `payload` holds. The text is decoded
  // first (FormatException with the Base64 message), then an algorithm that is no member is
  // refused (NotationException, VALIDATION_ERROR).
  static std::vector<std::uint8_t> ComputeHash(const std::optional<std::string>& payload,
                                               Commands::HashAlgorithm hashAlgorithm);
};

}  // namespace Trevasko::CryptoProviders::Notation::Utilities
