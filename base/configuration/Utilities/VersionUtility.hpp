#pragma once

#include <string>

#include "BuildInfo.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Utilities {

struct VersionUtility {
  // major.minor.build of the base library (the fourth number is left out).
  static std::string GetThreePartVersionString() {
    return std::to_string(BuildInfo::kVersionMajor) + "." + std::to_string(BuildInfo::kVersionMinor) + "." +
           std::to_string(BuildInfo::kVersionPatch);
  }
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Utilities
