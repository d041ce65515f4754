#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Exception.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Utilities {

// Consistency checks: a value that must be present at this point of the program.
struct ObjectExtensions {
  static std::string BuildMessage(const std::optional<std::string>& detail, const std::string& expression) {
    std::string message = "AssertNotNull for parameter '" + expression + "' failed";
    if (detail) message += ": " + *detail;
    return message;
  }

  template <class T>
  static const T& AssertNotNull(const std::optional<T>& value, const std::optional<std::string>& detail,
                                const std::string& expression) {
    if (!value) throw platform::InvalidOperationException(BuildMessage(detail, expression));
    return *value;
  }
  template <class T>
  static const std::shared_ptr<T>& AssertNotNull(const std::shared_ptr<T>& value,
                                                 const std::optional<std::string>& detail,
                                                 const std::string& expression) {
    if (!value) throw platform::InvalidOperationException(BuildMessage(detail, expression));
    return value;
  }
  template <class T>
  static T* AssertNotNull(T* value, const std::optional<std::string>& detail, const std::string& expression) {
    if (!value) throw platform::InvalidOperationException(BuildMessage(detail, expression));
    return value;
  }
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Utilities

// The expression text is taken from the call site, as written.
#define TREVASKO_ASSERT_NOT_NULL(value) \
  ::Trevasko::CryptoProviders::BaseLibrary::Utilities::ObjectExtensions::AssertNotNull((value), std::nullopt, #value)
#define TREVASKO_ASSERT_NOT_NULL_DETAIL(value, detail) \
  ::Trevasko::CryptoProviders::BaseLibrary::Utilities::ObjectExtensions::AssertNotNull((value), (detail), #value)
