/*
 * Builds one structured logger from the options and puts it behind the container's logger factory.
 * AddCryptoProviderLogging sets up a root logger that lets everything through and enriches it,
 * then ConfigureLogger hangs one sub-logger under it for each enabled sink. Thresholds and the
 * category filter therefore sit with the sinks, so console and file can differ in detail. Only
 * after the logger is complete are the old factory registrations replaced by one that wraps it.
 */
#include "base/configuration/Logging/ServiceCollectionExtensions.hpp"

#include <algorithm>
#include <string_view>
#include <unistd.h>

#include "base/configuration/Logging/ExceptionDataLogEventEnricher.hpp"
#include "platform/logging/Categories.hpp"
#include "platform/logging/ConsoleSink.hpp"
#include "platform/logging/SharedRollingFileSink.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Logging {

using platform::logging::LogEvent;
using platform::logging::LogEventLevel;
using platform::logging::LogLevel;

namespace {

// True means "drop this event". An event without a SourceContext, or with one that is not a plain
// string, is kept, since its origin cannot be told. The match is by prefix, so whatever follows a
// root in the category name does not matter.
bool IsFrameworkInformation(const LogEvent& logEvent) {
  if (logEvent.Level() > LogEventLevel::Information) return false;
  const auto* property = logEvent.FindProperty("SourceContext");
  const auto* value = property ? std::get_if<platform::DataValue>(property) : nullptr;
  const std::string* category = value ? value->As<std::string>() : nullptr;
  if (!category) return false;
  return std::any_of(platform::logging::kFrameworkCategoryRoots.begin(), platform::logging::kFrameworkCategoryRoots.end(),
                     [&](std::string_view root) { return category->starts_with(root); });
}

}  // namespace

LogEventLevel ServiceCollectionExtensions::MapLogLevelToLogEventLevel(LogLevel logLevel) {
  switch (logLevel) {
    case LogLevel::Trace: return LogEventLevel::Verbose;
    case LogLevel::Debug: return LogEventLevel::Debug;
    case LogLevel::Information: return LogEventLevel::Information;
    case LogLevel::Warning: return LogEventLevel::Warning;
    case LogLevel::Error: return LogEventLevel::Error;
    case LogLevel::Critical: return LogEventLevel::Fatal;
    case LogLevel::None: return LogEventLevel::Off;
  }
  // Reached only by a number cast to LogLevel that is none of the enumerators, as every case above
  // returns.
  throw platform::ArgumentOutOfRangeException("Specified argument was out of the range of valid values.", "logLevel");
}

std::string ServiceCollectionExtensions::JoinLogFilePath(const std::string& directory, const std::string& logFileName) {
  if (directory.empty()) return logFileName;
  // Neither side is stripped: "/tmp/" and "/a.log" give "/tmp//a.log", which Linux resolves like a
  // single slash.
  if (directory.ends_with('/') || logFileName.starts_with('/')) return directory + logFileName;
  return directory + "/" + logFileName;
}

void ServiceCollectionExtensions::ConfigureLogger(platform::logging::LoggerConfiguration& builder, LogLevel logLevel,
                                                  const SinkConfiguration& loggerSinkConfiguration) {
  // Checked before the builder is touched; calling an empty std::function would otherwise fail
  // halfway through the sub-logger's setup.
  if (!loggerSinkConfiguration) throw platform::ArgumentNullException("loggerSinkConfiguration");
  const LogEventLevel sinkLevel = MapLogLevelToLogEventLevel(logLevel);
  // The lambda borrows this method's locals and parameters by reference, so it has to run before
  // WriteToLogger returns.
  builder.WriteToLogger([&](platform::logging::LoggerConfiguration& subLogger) {
    subLogger.MinimumLevel(LogEventLevel::Verbose);
    // A console at Debug shows the platform's Information events, while a file at Information does
    // not. The platform's warnings and errors pass in both cases.
    if (logLevel > LogLevel::Debug) subLogger.FilterByExcluding(IsFrameworkInformation);
    subLogger.WriteToSink(loggerSinkConfiguration(), sinkLevel);
  });
}

void ServiceCollectionExtensions::AddCryptoProviderLogging(platform::ServiceCollection& serviceCollection,
                                                           const std::string& logFileName,
                                                           const Configuration::CryptoProviderOptionsPtr& options) {
  platform::ThrowIfNull(options, "options");

  platform::logging::LoggerConfiguration builder;
  // The enrichers belong to the root, so both sinks get the same properties without repeating the
  // setup.
  builder.MinimumLevel(LogEventLevel::Verbose)
      .Enrich(std::make_shared<platform::logging::LogContextEnricher>())
      .Enrich(std::make_shared<platform::logging::ProcessIdEnricher>())
      .Enrich(std::make_shared<platform::logging::ThreadIdEnricher>())
      .Enrich(std::make_shared<ExceptionDataLogEventEnricher>());

  // With None no sink is created at all, rather than one that discards everything.
  if (options->LogConsoleLevel() != LogLevel::None) {
    const int fd = options->LogConsoleOutputStream() == Configuration::LogConsoleOutputStream::StdOut ? STDOUT_FILENO
                                                                                                     : STDERR_FILENO;
    ConfigureLogger(builder, options->LogConsoleLevel(),
                    [fd] { return std::make_shared<platform::logging::ConsoleSink>(fd); });
  }
  if (options->LogFileLevel() != LogLevel::None) {
    const std::string path = JoinLogFilePath(options->LogFileDirectory(), logFileName);
    // The default directory lies in the machine's shared temporary directory, where another user
    // may have planted a link by its name: it is used only when it is a directory itself. A
    // directory the user names may be a link.
    const platform::os::Links directoryLink =
        options->LogFileDirectory() == Configuration::CryptoProviderOptions::DefaultLogFileDirectory()
            ? platform::os::Links::Refuse
            : platform::os::Links::Follow;
    // `path` is captured by reference and must outlive the step that makes the sink, so this call
    // has to stay inside the block that declares it.
    ConfigureLogger(builder, options->LogFileLevel(), [&path, directoryLink] {
      using platform::logging::SharedRollingFileSink;
      return std::make_shared<SharedRollingFileSink>(path, SharedRollingFileSink::kDefaultFileSizeLimitBytes,
                                                     SharedRollingFileSink::kDefaultRetainedFileCountLimit, directoryLink);
    });
  }

  std::shared_ptr<platform::logging::StructuredLogger> logger = builder.CreateLogger();
  // The factory must not be stricter than the more detailed sink: None for the console and
  // Information for the file give Information. This relies on None ordering above the other
  // levels.
  const LogLevel minimumLevel = std::min(options->LogConsoleLevel(), options->LogFileLevel());

  // Has to come before AddSingleton, or it would remove the new registration as well.
  serviceCollection.RemoveAll<platform::logging::ILoggerFactory>();
  // The lambda holds the logger by shared_ptr, which keeps the logger alive after this method
  // returns.
  serviceCollection.AddSingleton<platform::logging::ILoggerFactory>(
      [logger, minimumLevel](platform::ServiceProvider&) -> std::shared_ptr<platform::logging::ILoggerFactory> {
        return std::make_shared<platform::logging::StructuredLoggerFactory>(logger, minimumLevel);
      });
}

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Logging
