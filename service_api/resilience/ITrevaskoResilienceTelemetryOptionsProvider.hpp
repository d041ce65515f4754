#pragma once

#include "platform/resilience/ResiliencePipeline.hpp"

namespace Trevasko::Commons::Http::Resilience {

// Supplies the telemetry options of a resilience pipeline.
class ITrevaskoResilienceTelemetryOptionsProvider {
 public:
  virtual ~ITrevaskoResilienceTelemetryOptionsProvider() = default;
  virtual platform::resilience::TelemetryOptions GetTelemetryOptions() = 0;
};

}  // namespace Trevasko::Commons::Http::Resilience
