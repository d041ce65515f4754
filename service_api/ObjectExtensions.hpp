#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Exception.hpp"

namespace Trevasko::Application::Clients::ApiClient {

// Consistency checks of the API client: a value that must be present at this point. A failed
// check is an ordinary InvalidOperationException; the texts are those of the base library's
// ObjectExtensions. `expression` is the tested expression as the call site names it.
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

}  // namespace Trevasko::Application::Clients::ApiClient
