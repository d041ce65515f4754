/*
 * Looks at the exception attached to a log event and, only when it carries data, builds two
 * properties through the factory and offers both to the event.
 */
#include "base/configuration/Logging/ExceptionDataLogEventEnricher.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Logging {

void ExceptionDataLogEventEnricher::Enrich(platform::logging::LogEvent& logEvent,
                                           platform::logging::ILogEventPropertyFactory& propertyFactory) {
  const platform::Exception* failure = platform::PeekException(logEvent.Exception());
  if (!failure || failure->Data().Empty()) return;

  // The entries are copied because the exception is reached through a const pointer and keeps its
  // own; the copy is then moved into the property.
  platform::logging::LogEventDictionary entries(failure->Data().Entries().begin(), failure->Data().Entries().end());
  logEvent.AddPropertyIfAbsent(propertyFactory.CreateProperty("ExceptionData", std::move(entries)));
  logEvent.AddPropertyIfAbsent(
      propertyFactory.CreateProperty("NewLineAfterExceptionData", platform::DataValue(std::string("\n"))));
}

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Logging
