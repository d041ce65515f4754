#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/logging/LogEvent.hpp"
#include "platform/logging/Logger.hpp"

namespace platform::logging {

using LogEventPredicate = std::function<bool(const LogEvent&)>;

namespace detail {
// One stage of the pipeline: a minimum level, enrichers, exclusion filters and the targets
// (sinks restricted to a level, or sub-loggers) that receive what passes.
struct Pipeline {
  struct Target {
    std::shared_ptr<ILogEventSink> sink;
    LogEventLevel restrictedToMinimumLevel = LogEventLevel::Verbose;
    std::shared_ptr<Pipeline> subLogger;
  };
  LogEventLevel minimumLevel = LogEventLevel::Verbose;
  std::vector<std::shared_ptr<ILogEventEnricher>> enrichers;
  std::vector<LogEventPredicate> exclusions;
  std::vector<Target> targets;

  void Dispatch(LogEvent& logEvent) const noexcept;
  void Close() noexcept;
};
}  // namespace detail

// The root of the structured logger: every event is enriched and then handed to each target.
// A failing enricher leaves the event without its properties, a failing sink loses the event
// for that sink only; nothing escapes to the caller. Destruction closes every sink.
class StructuredLogger {
 public:
  explicit StructuredLogger(std::shared_ptr<detail::Pipeline> pipeline) : pipeline_(std::move(pipeline)) {}
  ~StructuredLogger() { Dispose(); }
  StructuredLogger(const StructuredLogger&) = delete;
  StructuredLogger& operator=(const StructuredLogger&) = delete;

  void Write(LogEvent logEvent) noexcept;
  // Flushes and closes the sinks; later events are dropped. Safe to call more than once.
  void Dispose() noexcept;

 private:
  std::shared_ptr<detail::Pipeline> pipeline_;
  std::atomic<bool> disposed_{false};
};

// Builds a structured logger: the root's set-up, and for a sub-logger the same set-up again.
class LoggerConfiguration {
 public:
  LoggerConfiguration& MinimumLevel(LogEventLevel level);
  LoggerConfiguration& Enrich(std::shared_ptr<ILogEventEnricher> enricher);
  // Drops an event for which the predicate holds.
  LoggerConfiguration& FilterByExcluding(LogEventPredicate predicate);
  LoggerConfiguration& WriteToSink(std::shared_ptr<ILogEventSink> sink,
                                   LogEventLevel restrictedToMinimumLevel = LogEventLevel::Verbose);
  // Adds a sub-logger; it receives every event that passes this configuration, already enriched.
  LoggerConfiguration& WriteToLogger(const std::function<void(LoggerConfiguration&)>& configureLogger);

  std::shared_ptr<StructuredLogger> CreateLogger();

 private:
  std::shared_ptr<detail::Pipeline> pipeline_ = std::make_shared<detail::Pipeline>();
};

// The small number of the calling thread: the process's main thread is 1, others count from 2.
int CurrentThreadNumber();

// Ambient properties that code pushes around a region; enriched into every event made inside it
// on the same thread.
class LogContext {
 public:
  class Scope {
   public:
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    friend class LogContext;
    Scope() = default;
  };
  [[nodiscard]] static Scope PushProperty(std::string name, DataValue value);
  static const std::vector<LogEventProperty>& Current();
};

class LogContextEnricher final : public ILogEventEnricher {
 public:
  void Enrich(LogEvent& logEvent, ILogEventPropertyFactory& propertyFactory) override;
};

// "ProcessId": the operating system's process id.
class ProcessIdEnricher final : public ILogEventEnricher {
 public:
  void Enrich(LogEvent& logEvent, ILogEventPropertyFactory& propertyFactory) override;
};

// "ThreadId": CurrentThreadNumber() of the thread that logs.
class ThreadIdEnricher final : public ILogEventEnricher {
 public:
  void Enrich(LogEvent& logEvent, ILogEventPropertyFactory& propertyFactory) override;
};

// The logging abstraction over one structured logger. Loggers drop messages below the minimum
// level before an event is made; with None they log nothing. Destroying the factory disposes the
// structured logger, which flushes and closes its sinks.
class StructuredLoggerFactory final : public ILoggerFactory {
 public:
  StructuredLoggerFactory(std::shared_ptr<StructuredLogger> logger, LogLevel minimumLevel);
  ~StructuredLoggerFactory() override;
  StructuredLoggerFactory(const StructuredLoggerFactory&) = delete;
  StructuredLoggerFactory& operator=(const StructuredLoggerFactory&) = delete;

  std::shared_ptr<ILogger> CreateLogger(const std::string& category) override;
  LogLevel MinimumLevel() const { return minimumLevel_; }

 private:
  std::shared_ptr<StructuredLogger> logger_;
  LogLevel minimumLevel_;
};

}  // namespace platform::logging
