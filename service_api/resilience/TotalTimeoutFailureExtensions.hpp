#pragma once

#include <exception>
#include <optional>

#include "platform/Exception.hpp"

namespace Trevasko::Commons::Http::Resilience {

struct TotalTimeoutFailureExtensions {
  // The status in the failure's "LastHttpStatusCode" entry; none when the entry is missing or
  // holds no value. ArgumentNullException for a null failure.
  static std::optional<int> GetLastHttpStatusCodeIfAny(const platform::Exception* exception);
  static std::optional<int> GetLastHttpStatusCodeIfAny(const std::exception_ptr& exception);
};

}  // namespace Trevasko::Commons::Http::Resilience
