#pragma once

#include <memory>
#include <string>

namespace Trevasko::CryptoProviders::Notation::Utilities {

// Backend mode for a key id that is an absolute path of an existing directory, else frontend.
struct ModeUtility {
  static bool IsValidAndExistingPath(const std::string& path);

  template <class T>
  static std::shared_ptr<T> ChooseImplementationForCurrentMode(const std::string& keyId,
                                                               std::shared_ptr<T> frontendImplementation,
                                                               std::shared_ptr<T> backendImplementation) {
    return IsValidAndExistingPath(keyId) ? std::move(backendImplementation) : std::move(frontendImplementation);
  }
};

}  // namespace Trevasko::CryptoProviders::Notation::Utilities
