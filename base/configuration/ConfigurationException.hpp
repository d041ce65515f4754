/*
 * Defines the failure raised for settings that cannot be used; the constructor puts a fixed
 * "Configuration exception: " before the text, so callers pass the bare cause.
 */
#pragma once

#include <string>

#include "platform/Exception.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Configuration {

// A bad or unusable setting.
class ConfigurationException : public platform::Exception {
 public:
  explicit ConfigurationException(const std::string& text) : Exception("Configuration exception: " + text) {}
  const char* TypeName() const override {
    return "Trevasko.CryptoProviders.BaseLibrary.Configuration.ConfigurationException";
  }
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Configuration
