#pragma once

#include "platform/logging/LogEvent.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Logging {

// Adds the data entries of an event's failure as the property "ExceptionData" (a dictionary in
// entry order, values kept structured) and a line feed as "NewLineAfterExceptionData"; neither
// replaces a property that is present already. Events without a failure, or whose failure has
// no entries, are left alone.
class ExceptionDataLogEventEnricher final : public platform::logging::ILogEventEnricher {
 public:
  void Enrich(platform::logging::LogEvent& logEvent,
              platform::logging::ILogEventPropertyFactory& propertyFactory) override;
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Logging
