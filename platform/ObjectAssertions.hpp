#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Exception.hpp"

namespace platform {

// Consistency checks: a value that must be present at this point of the program. A failed check
// is an ordinary InvalidOperationException; `expression` is the tested expression as written.
struct ObjectAssertions {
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

}  // namespace platform
