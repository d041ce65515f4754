/*
 * Turns log calls into events and carries them through a tree of pipelines to the sinks. A
 * category logger filters by its minimum level, renders the message and hands the event to the
 * shared StructuredLogger, whose root pipeline checks the level, enriches, filters and then fans
 * out to sinks and sub-loggers. LoggerConfiguration fills that pipeline before CreateLogger hands
 * it over. Ambient properties live in a per-thread stack, which LogContextEnricher can read
 * because dispatch runs synchronously on the thread that logs.
 */
#include "platform/logging/StructuredLogger.hpp"

#include "platform/Activity.hpp"
#include "platform/os/Process.hpp"

namespace platform::logging {
namespace {

thread_local std::vector<LogEventProperty> ambientProperties;

class CategoryLogger final : public ILogger {
 public:
  CategoryLogger(std::shared_ptr<StructuredLogger> logger, std::string category, LogLevel minimumLevel)
      : logger_(std::move(logger)), category_(std::move(category)), minimumLevel_(minimumLevel) {}

  bool IsEnabled(LogLevel level) const override {
    // None has the highest number, 6, so a message at None would pass the comparison for every
    // minimum; both sides are therefore tested for it explicitly.
    return minimumLevel_ != LogLevel::None && level != LogLevel::None && level >= minimumLevel_;
  }

  void Log(LogLevel level, const std::exception_ptr& failure, std::string_view messageTemplate,
           const std::vector<LogValue>& args) override {
    if (!IsEnabled(level)) return;
    try {
      const Activity* activity = Activity::Current();
      // The cast relies on both enums using the same numbers: Trace 0 becomes Verbose 0 and
      // Critical 5 becomes Fatal 5. None never gets here.
      LogEvent logEvent(std::chrono::system_clock::now(), static_cast<LogEventLevel>(level), failure,
                        std::string(messageTemplate), RenderTemplate(messageTemplate, args),
                        activity ? activity->TraceId() : std::string());
      // Set before any enricher runs, so an enricher that uses AddPropertyIfAbsent cannot replace
      // the category.
      logEvent.AddPropertyIfAbsent({"SourceContext", DataValue(category_)});
      logger_->Write(std::move(logEvent));
    } catch (...) {
      // A line that cannot be made is lost; logging never fails the caller.
    }
  }

 private:
  std::shared_ptr<StructuredLogger> logger_;
  std::string category_;
  LogLevel minimumLevel_;
};

}  // namespace

void detail::Pipeline::Dispatch(LogEvent& logEvent) const noexcept {
  if (logEvent.Level() < minimumLevel) return;
  LogEventPropertyFactory factory;
  for (const auto& enricher : enrichers) {
    try {
      enricher->Enrich(logEvent, factory);
    } catch (...) {
      // The event goes on without this enricher's properties.
    }
  }
  for (const auto& excluded : exclusions) {
    try {
      if (excluded(logEvent)) return;
    } catch (...) {
      // A filter that throws counts as a match: the event is dropped for all targets of this
      // stage.
      return;
    }
  }
  for (const auto& target : targets) {
    try {
      if (target.subLogger) {
        // Targets share one event. A sub-logger with enrichers gets a copy, so its properties do
        // not show up in the targets after it; one without enrichers adds nothing itself and is
        // spared the copy.
        if (target.subLogger->enrichers.empty()) {
          target.subLogger->Dispatch(logEvent);
        } else {
          LogEvent copy = logEvent;
          target.subLogger->Dispatch(copy);
        }
      } else if (logEvent.Level() >= target.restrictedToMinimumLevel) {
        target.sink->Emit(logEvent);
      }
    } catch (...) {
      // This sink loses the line; the others still get it.
    }
  }
}

void detail::Pipeline::Close() noexcept {
  for (const auto& target : targets) {
    try {
      if (target.subLogger)
        target.subLogger->Close();
      else
        target.sink->Close();
    } catch (...) {
    }
  }
}

void StructuredLogger::Write(LogEvent logEvent) noexcept {
  if (disposed_.load(std::memory_order_acquire)) return;
  pipeline_->Dispatch(logEvent);
}

void StructuredLogger::Dispose() noexcept {
  // The exchange lets just the first caller through, so the sinks are closed once even when the
  // destructor follows an explicit Dispose.
  if (disposed_.exchange(true)) return;
  pipeline_->Close();
}

LoggerConfiguration& LoggerConfiguration::MinimumLevel(LogEventLevel level) {
  pipeline_->minimumLevel = level;
  return *this;
}

LoggerConfiguration& LoggerConfiguration::Enrich(std::shared_ptr<ILogEventEnricher> enricher) {
  ThrowIfNull(enricher, "enricher");
  pipeline_->enrichers.push_back(std::move(enricher));
  return *this;
}

LoggerConfiguration& LoggerConfiguration::FilterByExcluding(LogEventPredicate predicate) {
  if (!predicate) throw ArgumentNullException("predicate");
  pipeline_->exclusions.push_back(std::move(predicate));
  return *this;
}

LoggerConfiguration& LoggerConfiguration::WriteToSink(std::shared_ptr<ILogEventSink> sink,
                                                      LogEventLevel restrictedToMinimumLevel) {
  ThrowIfNull(sink, "sink");
  pipeline_->targets.push_back({std::move(sink), restrictedToMinimumLevel, nullptr});
  return *this;
}

LoggerConfiguration& LoggerConfiguration::WriteToLogger(const std::function<void(LoggerConfiguration&)>& configureLogger) {
  if (!configureLogger) throw ArgumentNullException("configureLogger");
  LoggerConfiguration sub;
  configureLogger(sub);
  pipeline_->targets.push_back({nullptr, LogEventLevel::Verbose, sub.pipeline_});
  return *this;
}

std::shared_ptr<StructuredLogger> LoggerConfiguration::CreateLogger() {
  auto logger = std::make_shared<StructuredLogger>(pipeline_);
  // A fresh pipeline keeps later calls on this configuration from changing the logger just made.
  pipeline_ = std::make_shared<detail::Pipeline>();
  return logger;
}

int CurrentThreadNumber() {
  static std::atomic<int> nextNumber{2};
  // A number is assigned on a thread's first call and kept for its lifetime: the first non-main
  // thread to ask gets 2, the next 3. The main thread is the one whose id equals the process id.
  thread_local const int number =
      platform::os::ThreadId() == platform::os::ProcessId() ? 1 : nextNumber.fetch_add(1);
  return number;
}

LogContext::Scope LogContext::PushProperty(std::string name, DataValue value) {
  ambientProperties.push_back({std::move(name), std::move(value)});
  return Scope();
}

LogContext::Scope::~Scope() {
  // Pops the newest property, so scopes must end in reverse order of their creation and on the
  // thread that pushed.
  if (!ambientProperties.empty()) ambientProperties.pop_back();
}

const std::vector<LogEventProperty>& LogContext::Current() { return ambientProperties; }

void LogContextEnricher::Enrich(LogEvent& logEvent, ILogEventPropertyFactory& propertyFactory) {
  // The innermost push wins over outer pushes of the same name.
  for (auto it = ambientProperties.rbegin(); it != ambientProperties.rend(); ++it)
    logEvent.AddPropertyIfAbsent(propertyFactory.CreateProperty(it->name, it->value));
}

void ProcessIdEnricher::Enrich(LogEvent& logEvent, ILogEventPropertyFactory& propertyFactory) {
  logEvent.AddPropertyIfAbsent(propertyFactory.CreateProperty(
      "ProcessId", LogEventPropertyValue(std::in_place_type<DataValue>, static_cast<std::int64_t>(platform::os::ProcessId()))));
}

void ThreadIdEnricher::Enrich(LogEvent& logEvent, ILogEventPropertyFactory& propertyFactory) {
  logEvent.AddPropertyIfAbsent(propertyFactory.CreateProperty(
      "ThreadId", LogEventPropertyValue(std::in_place_type<DataValue>, CurrentThreadNumber())));
}

StructuredLoggerFactory::StructuredLoggerFactory(std::shared_ptr<StructuredLogger> logger, LogLevel minimumLevel)
    : logger_(ThrowIfNull(std::move(logger), "logger")), minimumLevel_(minimumLevel) {}

StructuredLoggerFactory::~StructuredLoggerFactory() { logger_->Dispose(); }

std::shared_ptr<ILogger> StructuredLoggerFactory::CreateLogger(const std::string& category) {
  return std::make_shared<CategoryLogger>(logger_, category, minimumLevel_);
}

}  // namespace platform::logging
