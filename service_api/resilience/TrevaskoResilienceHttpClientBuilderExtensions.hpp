#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/HttpClientFactory.hpp"
#include "platform/logging/Logger.hpp"
#include "platform/resilience/ResilienceHandler.hpp"
#include "service_api/resilience/ITrevaskoResilienceHttpRequestCategorizer.hpp"
#include "service_api/resilience/ITrevaskoResilienceTelemetryOptionsProvider.hpp"
#include "service_api/resilience/TrevaskoResilienceOptions.hpp"

namespace Trevasko::Commons::Http::Resilience {

// Attaches the resilience pipeline of the Trevasko clients to a named HTTP client. Outermost
// first: "Exception enrichment" (writes "LastHttpStatusCode" and "LastHttpRequestException"
// into every failure that leaves the pipeline), "Total timeout (across retries)", the retry of
// transport failures, per-attempt time-outs and 408/429/502/503/504, and "Per-attempt timeout".
class TrevaskoResilienceHttpClientBuilderExtensions {
 public:
  using HttpResponsePtr = platform::resilience::HttpResponsePtr;
  using HttpOutcome = platform::resilience::HttpOutcome;
  using RetryPredicateArguments = platform::resilience::RetryPredicateArguments<HttpResponsePtr>;
  using OnRetryArguments = platform::resilience::OnRetryArguments<HttpResponsePtr>;
  using LoggerFactory = std::function<std::shared_ptr<platform::logging::ILogger>(
      const platform::resilience::ResilienceHandlerContext&)>;
  using OptionsPtr = std::shared_ptr<const TrevaskoResilienceOptions>;

  // Context properties of one execution.
  static const platform::resilience::ResiliencePropertyKey<int> LastStatusCodeKey;  // "LastStatusCode"
  static const platform::resilience::ResiliencePropertyKey<std::exception_ptr> LastHttpRequestExceptionKey;  // "LastHttpRequestException"

  // Checks the arguments in order (builder, pipeline name, logger factory, options; the last
  // two may be absent) and the method names, switches the client's own time-out off and adds
  // the resilience handler. `loggerFactory` is called once, when the pipeline is built.
  static platform::resilience::HttpResilienceHandlerBuilder AddTrevaskoResilienceHandler(
      platform::http::HttpClientBuilder* httpClientBuilder, const std::optional<std::string>& resiliencePipelineName,
      const LoggerFactory& loggerFactory, const OptionsPtr& options,
      std::shared_ptr<ITrevaskoResilienceHttpRequestCategorizer> categorizer = nullptr,
      std::shared_ptr<ITrevaskoResilienceTelemetryOptionsProvider> telemetryOptionsProvider = nullptr);

  // The outcome predicate of the retry strategy.
  static std::function<bool(const RetryPredicateArguments&)> CreateRetryShouldHandlePredicate(const OptionsPtr& options);

  // ArgumentException (argument "options") for the first entry of NonRetryableHttpMethods that
  // is not one of KnownHttpMethods.
  static void ValidateNonRetryableHttpMethods(const OptionsPtr& options);
  static bool IsKnownHttpMethod(std::string_view method);

  // The veto of the options for the request of the outcome (or the recorded request).
  static bool IsRequestRetryable(const TrevaskoResilienceOptions& options, const RetryPredicateArguments& args);
  static bool IsMethodNonRetryable(const TrevaskoResilienceOptions& options,
                                   const platform::http::HttpRequestMessage& request);

  // What the on-retry callback records in the context before the delay.
  static void PutPotentialLastHttpStatusCodeIntoContext(const OnRetryArguments& args);
  static void PutPotentialLastHttpRequestExceptionIntoContext(const OnRetryArguments& args);
};

}  // namespace Trevasko::Commons::Http::Resilience
