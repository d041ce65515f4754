/*
 * Looks up the status code that the pipeline's enrichment step leaves in a failure's data; the
 * exception_ptr overload finds the failure object and passes it to the pointer overload, which
 * does the lookup.
 */
#include "service_api/resilience/TotalTimeoutFailureExtensions.hpp"

#include <cstdint>

namespace Trevasko::Commons::Http::Resilience {

std::optional<int> TotalTimeoutFailureExtensions::GetLastHttpStatusCodeIfAny(const platform::Exception* exception) {
  if (!exception) throw platform::ArgumentNullException("exception");
  const platform::DataValue* entry = exception->Data().Find("LastHttpStatusCode");
  if (!entry) return std::nullopt;
  // An entry counts when it is held as a 64-bit integer; an entry of another type gives none.
  if (const auto* status = entry->As<std::int64_t>()) return static_cast<int>(*status);
  return std::nullopt;
}

std::optional<int> TotalTimeoutFailureExtensions::GetLastHttpStatusCodeIfAny(const std::exception_ptr& exception) {
  if (!exception) throw platform::ArgumentNullException("exception");
  const platform::Exception* failure = platform::PeekException(exception);
  // A null from PeekException means there is no data to search, so the answer is none and not an
  // argument failure.
  return failure ? GetLastHttpStatusCodeIfAny(failure) : std::nullopt;
}

}  // namespace Trevasko::Commons::Http::Resilience
