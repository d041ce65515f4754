#pragma once

#include <chrono>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/Exception.hpp"

namespace platform::logging {

// Levels of the structured logger. `Off` lies above Fatal: a sink restricted to it receives nothing.
enum class LogEventLevel : int { Verbose = 0, Debug = 1, Information = 2, Warning = 3, Error = 4, Fatal = 5, Off = 6 };

// Named values in order, rendered in a line as [("Key": value), ...].
using LogEventDictionary = std::vector<std::pair<std::string, DataValue>>;

// The value of one event property: a scalar or structured value, or a dictionary.
using LogEventPropertyValue = std::variant<DataValue, LogEventDictionary>;

struct LogEventProperty {
  std::string name;
  LogEventPropertyValue value;
};

// One structured log event as it travels from a logger through the enrichers to the sinks.
class LogEvent {
 public:
  LogEvent(std::chrono::system_clock::time_point timestamp, LogEventLevel level, std::exception_ptr exception,
           std::string messageTemplate, std::string renderedMessage, std::string traceId)
      : timestamp_(timestamp), level_(level), exception_(std::move(exception)),
        messageTemplate_(std::move(messageTemplate)), renderedMessage_(std::move(renderedMessage)),
        traceId_(std::move(traceId)) {}

  std::chrono::system_clock::time_point Timestamp() const { return timestamp_; }
  LogEventLevel Level() const { return level_; }
  const std::exception_ptr& Exception() const { return exception_; }
  const std::string& MessageTemplate() const { return messageTemplate_; }
  const std::string& RenderedMessage() const { return renderedMessage_; }
  // The trace id of the activity that was current when the event was made; empty when none.
  const std::string& TraceId() const { return traceId_; }

  const std::vector<LogEventProperty>& Properties() const { return properties_; }
  const LogEventPropertyValue* FindProperty(std::string_view name) const;
  // Adds the property unless one of that name is present already.
  void AddPropertyIfAbsent(LogEventProperty property);

 private:
  std::chrono::system_clock::time_point timestamp_;
  LogEventLevel level_;
  std::exception_ptr exception_;
  std::string messageTemplate_;
  std::string renderedMessage_;
  std::string traceId_;
  std::vector<LogEventProperty> properties_;
};

// Makes event properties out of values. Values are kept in their structured form.
class ILogEventPropertyFactory {
 public:
  virtual ~ILogEventPropertyFactory() = default;
  virtual LogEventProperty CreateProperty(std::string name, LogEventPropertyValue value) = 0;
};

class LogEventPropertyFactory final : public ILogEventPropertyFactory {
 public:
  LogEventProperty CreateProperty(std::string name, LogEventPropertyValue value) override {
    return {std::move(name), std::move(value)};
  }
};

// Adds properties to every event before it reaches the sinks.
class ILogEventEnricher {
 public:
  virtual ~ILogEventEnricher() = default;
  virtual void Enrich(LogEvent& logEvent, ILogEventPropertyFactory& propertyFactory) = 0;
};

// The end of a pipeline: writes events somewhere. Emit may throw; the logger contains it.
class ILogEventSink {
 public:
  virtual ~ILogEventSink() = default;
  virtual void Emit(const LogEvent& logEvent) = 0;
  // Writes out anything held back and releases the sink's resources; later events are dropped.
  virtual void Close() {}
};

}  // namespace platform::logging
