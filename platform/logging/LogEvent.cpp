/*
 * Keeps an event's properties in insertion order and finds them by linear search; the first value
 * stored under a name stays.
 */
#include "platform/logging/LogEvent.hpp"

namespace platform::logging {

const LogEventPropertyValue* LogEvent::FindProperty(std::string_view name) const {
  for (const auto& property : properties_)
    if (property.name == name) return &property.value;
  return nullptr;
}

void LogEvent::AddPropertyIfAbsent(LogEventProperty property) {
  if (!FindProperty(property.name)) properties_.push_back(std::move(property));
}

}  // namespace platform::logging
