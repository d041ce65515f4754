/*
 * Stores the properties of an event in a plain vector, where every lookup is a linear search by
 * exact name and insertion order is kept.
 */
#include "platform/logging/LogEvent.hpp"

namespace platform::logging {

// The pointer refers into the vector, so adding a property may invalidate it.
const LogEventPropertyValue* LogEvent::FindProperty(std::string_view name) const {
  for (const auto& property : properties_)
    if (property.name == name) return &property.value;
  return nullptr;
}

void LogEvent::AddPropertyIfAbsent(LogEventProperty property) {
  if (!FindProperty(property.name)) properties_.push_back(std::move(property));
}

void LogEvent::AddOrUpdateProperty(LogEventProperty property) {
  for (auto& existing : properties_) {
    if (existing.name == property.name) {
      existing.value = std::move(property.value);
      return;
    }
  }
  properties_.push_back(std::move(property));
}

}  // namespace platform::logging
