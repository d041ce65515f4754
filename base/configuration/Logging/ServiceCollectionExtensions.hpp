#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/configuration/CryptoProviderOptions.hpp"
#include "platform/ServiceContainer.hpp"
#include "platform/logging/LogEvent.hpp"
#include "platform/logging/Logger.hpp"
#include "platform/logging/StructuredLogger.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Logging {

struct ServiceCollectionExtensions {
  // The step that makes the one sink of a sub-logger.
  using SinkConfiguration = std::function<std::shared_ptr<platform::logging::ILogEventSink>()>;

  // Registers the logging abstraction (platform::logging::ILoggerFactory) as a singleton owned by
  // the container, over one structured logger with a console sink and a file sink, each present
  // only when its level is not None. Earlier logger-factory registrations are removed. The file
  // is `LogFileDirectory` joined with `logFileName`.
  static void AddCryptoProviderLogging(platform::ServiceCollection& serviceCollection, const std::string& logFileName,
                                       const Configuration::CryptoProviderOptionsPtr& options);

  // Adds a sub-logger for one sink: every event enters; for a sink level above Debug the
  // Information-and-below events of the platform's own categories are dropped; the sink itself
  // is restricted to `logLevel`.
  static void ConfigureLogger(platform::logging::LoggerConfiguration& builder, platform::logging::LogLevel logLevel,
                              const SinkConfiguration& loggerSinkConfiguration);

  // Trace..Critical to Verbose..Fatal, None to a level above Fatal.
  static platform::logging::LogEventLevel MapLogLevelToLogEventLevel(platform::logging::LogLevel logLevel);

  // The file path: "/" between directory and name unless the directory ends in "/" or the name
  // begins with "/"; an empty directory gives the bare name.
  static std::string JoinLogFilePath(const std::string& directory, const std::string& logFileName);
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Logging
