/*
 * Wraps the sends of a named HTTP client in four nested strategies: failure enrichment, a total
 * time-out, a retry, and a time-out per attempt. Registration checks its arguments first and
 * stores a callback, which builds the strategies later from the shared options. The strategies of
 * one execution share state through its context: before each delay the retry records the last
 * status and transport failure there, and the outermost strategy copies both into the exception
 * that leaves. The order in which the strategies are added is therefore part of the behaviour, not
 * a matter of taste.
 */
#include "service_api/resilience/TrevaskoResilienceHttpClientBuilderExtensions.hpp"

#include <algorithm>
#include <climits>

#include "platform/text/HttpStatusNames.hpp"
#include "platform/text/Invariant.hpp"
#include "service_api/resilience/KnownHttpMethods.hpp"

namespace Trevasko::Commons::Http::Resilience {

namespace {

using platform::resilience::HttpResiliencePipelineBuilder;
using platform::resilience::ResilienceContext;
using platform::resilience::ResilienceHandlerContext;
using platform::resilience::TimeoutGeneratorArguments;
using platform::resilience::TimeoutStrategyOptions;
using Self = TrevaskoResilienceHttpClientBuilderExtensions;

using platform::text::EqualsOrdinalIgnoreCase;

// The statuses that the retry strategy handles.
bool IsRetriedStatus(int status) {
  // Other error statuses, 500 among them, count as final answers and go back to the caller as
  // ordinary responses after one attempt.
  switch (status) {
    case 408: case 429: case 502: case 503: case 504: return true;
    default: return false;
  }
}

bool IsTransportFailure(const Self::HttpOutcome& outcome) {
  return outcome.ExceptionAs<platform::HttpRequestException>() != nullptr;
}

// A response is judged by its status alone. Without one, a transport failure or an expired
// time-out of an attempt leads to a retry, while any other exception ends the execution at once.
bool BaseShouldRetry(const Self::HttpOutcome& outcome) {
  if (outcome.HasResult()) return IsRetriedStatus((*outcome.Result())->StatusCode());
  return IsTransportFailure(outcome) || outcome.ExceptionAs<platform::TimeoutRejectedException>() != nullptr;
}

// Text for the retry log line. A status without a standard name falls back to its digits, and an
// exception with an empty message gets a placeholder, so the log never shows empty brackets.
std::string RetryResultText(const Self::HttpOutcome& outcome) {
  if (outcome.HasResult()) {
    const int status = (*outcome.Result())->StatusCode();
    return platform::text::GetStandardStatusName(status).value_or(std::to_string(status));
  }
  std::string message = platform::MessageOf(outcome.Exception());
  return message.empty() ? "<no exception message>" : message;
}

// Besides logging, this guards the caller's choice of time-out: a category outside the two members
// throws here, before the limit is picked.
void LogPerRequestAttemptTimeout(platform::logging::ILogger& logger, TrevaskoResilienceHttpRequestCategory category) {
  switch (category) {
    case TrevaskoResilienceHttpRequestCategory::DefaultRequest:
      logger.LogDebug("Using default per-request-attempt timeout.");
      return;
    case TrevaskoResilienceHttpRequestCategory::LongRunningRequest:
      logger.LogDebug("Using long-running per-request-attempt timeout.");
      return;
  }
  // Reached when a categorizer returns a number cast to the enum. For 7 the message reads "Unknown
  // request category 7. Actual value was 7.", and the number is also kept as a data entry.
  const int value = static_cast<int>(category);
  platform::ArgumentOutOfRangeException failure(
      "Unknown request category " + std::to_string(value) + ". Actual value was " + std::to_string(value) + ".",
      "category");
  failure.Data().Set("ActualValue", value);
  throw failure;
}

// Writes the context's record of the retried attempts into the failure and raises that same
// failure object again, still pointing to where it first arose.
Self::HttpOutcome EnrichAndRethrow(const platform::resilience::FallbackActionArguments<Self::HttpResponsePtr>& args) {
  // Rethrowing and catching by reference gives access to the stored exception's data. An exception
  // that does not derive from platform::Exception passes through this function without the two
  // entries.
  try {
    std::rethrow_exception(args.Outcome.Exception());
  } catch (platform::Exception& failure) {
    // Both entries are set even when nothing was recorded, then with an empty value. If a 503 is
    // retried, then a connection failure is retried, and then the total time-out strikes, the
    // time-out failure carries both 503 and the connection failure.
    const int* status = args.Context.Properties().Find(Self::LastStatusCodeKey);
    failure.Data().Set("LastHttpStatusCode", status ? platform::DataValue(*status) : platform::DataValue());
    const std::exception_ptr* transportFailure = args.Context.Properties().Find(Self::LastHttpRequestExceptionKey);
    failure.Data().Set("LastHttpRequestException",
                       transportFailure ? platform::DataValue(*transportFailure) : platform::DataValue());
    // A bare throw keeps the dynamic type; "throw failure;" would slice the exception down to
    // platform::Exception.
    throw;
  }
}

void ConfigurePipeline(HttpResiliencePipelineBuilder& builder, const ResilienceHandlerContext& context,
                       const Self::LoggerFactory& loggerFactory, const Self::OptionsPtr& options,
                       const std::shared_ptr<ITrevaskoResilienceHttpRequestCategorizer>& categorizer,
                       const std::shared_ptr<ITrevaskoResilienceTelemetryOptionsProvider>& telemetryOptionsProvider) {
  // The factory may return null. The callbacks below use the logger without a check, so a null
  // logger object takes its place.
  std::shared_ptr<platform::logging::ILogger> logger = loggerFactory(context);
  if (!logger) logger = std::make_shared<platform::logging::NullLogger>();
  if (telemetryOptionsProvider) builder.ConfigureTelemetry(telemetryOptionsProvider->GetTelemetryOptions());

  // Added first, so it also sees the failure of the total time-out. It handles exceptions only: a
  // last response with an error status passes through unchanged.
  builder.AddFallback({
      .Name = "Exception enrichment",
      .ShouldHandle = [](const auto& args) { return args.Outcome.Exception() != nullptr; },
      .FallbackAction = EnrichAndRethrow,
  });

  // Sits outside the retry, so attempts and delays draw on one budget.
  builder.AddTimeout(TimeoutStrategyOptions{
      .Name = "Total timeout (across retries)",
      .Timeout = options->TotalTimeout,
      .Scope = platform::resilience::TimeoutScope::Work,
      .TimeoutGenerator = {},
      .OnTimeout =
          [logger, options](const platform::resilience::OnTimeoutArguments& args) {
            logger->LogInformation(
                "Total timeout ({TotalTimeout}) of HTTP request incl. all retries reached (operation key: "
                "{ContextOperationKey}), aborting.",
                platform::FormatTimeSpan(options->TotalTimeout), args.Context.OperationKey());
          },
  });

  platform::resilience::RetryStrategyOptions<Self::HttpResponsePtr> retry;
  retry.Name = "Retry (on HttpRequestEx, 408, 429, 502, 503 & 504)";
  // The number of attempts is not what ends the retries: a service that keeps answering 503 is
  // tried again until the total time-out expires.
  retry.MaxRetryAttempts = INT_MAX;
  // With the default options the nominal delays are 1, 2, 4, 8 and 16 seconds, then 30, as the
  // bound cuts the next value of 32. Jitter varies them so that clients failing together do not
  // return together.
  retry.BackoffType = platform::resilience::DelayBackoffType::Exponential;
  retry.UseJitter = true;
  retry.Delay = options->RetryBaseDelay;
  retry.MaxDelay = options->RetryMaxDelay;
  retry.ShouldHandle = Self::CreateRetryShouldHandlePredicate(options);
  retry.OnRetry = [logger](const Self::OnRetryArguments& args) {
    // Recorded before the delay starts, so that the enrichment finds the values even if the total
    // time-out expires during the wait.
    Self::PutPotentialLastHttpStatusCodeIntoContext(args);
    Self::PutPotentialLastHttpRequestExceptionIntoContext(args);
    logger->LogInformation(
        "HTTP request attempt (operation key: {ContextOperationKey}) failed ({Result}), will retry after {Delay}...",
        args.Context.OperationKey(), RetryResultText(args.Outcome), platform::FormatTimeSpan(args.RetryDelay));
  };
  builder.AddRetry(std::move(retry));

  // Innermost, so its rejection reaches the retry as a TimeoutRejectedException and leads to a new
  // attempt. The generator takes the limit from the options, by default 100 or 300 seconds; the
  // total of 120 seconds still applies on top, so it is the tighter bound for a long-running
  // attempt.
  builder.AddTimeout(TimeoutStrategyOptions{
      .Name = "Per-attempt timeout",
      .Timeout = std::chrono::seconds(30),
      // A send completes when the response headers have arrived: a slow body does not make
      // the attempt fail and the request go out again. The body is read under the total time-out.
      .Scope = platform::resilience::TimeoutScope::Result,
      .TimeoutGenerator =
          [logger, options, categorizer](const TimeoutGeneratorArguments& args) {
            const TrevaskoResilienceHttpRequestCategory category =
                categorizer ? categorizer->Categorize(args.Context) : TrevaskoResilienceHttpRequestCategory::DefaultRequest;
            // Must precede the choice below, which would otherwise treat an unknown category as a
            // default request.
            LogPerRequestAttemptTimeout(*logger, category);
            return category == TrevaskoResilienceHttpRequestCategory::LongRunningRequest
                       ? options->LongRunningPerRequestAttemptTimeout
                       : options->DefaultPerRequestAttemptTimeout;
          },
      .OnTimeout =
          [logger](const platform::resilience::OnTimeoutArguments& args) {
            // Logs the limit from the arguments, not from the options, because it differs by
            // category.
            logger->LogInformation(
                "Timeout ({ArgsTimeout}) of HTTP request (operation key: {ContextOperationKey}) attempt reached, "
                "aborting attempt.",
                platform::FormatTimeSpan(args.Timeout), args.Context.OperationKey());
          },
  });
}

}  // namespace

// The strict "less than zero" matters: std::set treats two texts as equal when neither sorts
// before the other, so answering true for equal texts would break lookups.
bool OrdinalIgnoreCaseLess::operator()(const std::string& a, const std::string& b) const {
  return platform::text::CompareOrdinalIgnoreCase(a, b) < 0;
}

// The property names of the context differ from the data entries of the failure: "LastStatusCode"
// here becomes "LastHttpStatusCode" there.
const platform::resilience::ResiliencePropertyKey<int> TrevaskoResilienceHttpClientBuilderExtensions::LastStatusCodeKey{
    "LastStatusCode"};
const platform::resilience::ResiliencePropertyKey<std::exception_ptr>
    TrevaskoResilienceHttpClientBuilderExtensions::LastHttpRequestExceptionKey{"LastHttpRequestException"};

platform::resilience::HttpResilienceHandlerBuilder TrevaskoResilienceHttpClientBuilderExtensions::AddTrevaskoResilienceHandler(
    platform::http::HttpClientBuilder* httpClientBuilder, const std::optional<std::string>& resiliencePipelineName,
    const LoggerFactory& loggerFactory, const OptionsPtr& options,
    std::shared_ptr<ITrevaskoResilienceHttpRequestCategorizer> categorizer,
    std::shared_ptr<ITrevaskoResilienceTelemetryOptionsProvider> telemetryOptionsProvider) {
  if (!httpClientBuilder) throw platform::ArgumentNullException("httpClientBuilder");
  if (!resiliencePipelineName) throw platform::ArgumentNullException("resiliencePipelineName");
  if (!loggerFactory) throw platform::ArgumentNullException("loggerFactory");
  if (!options) throw platform::ArgumentNullException("options");
  // Runs before the builder is touched, so a misspelt method fails at registration and leaves the
  // client's configuration as it was.
  ValidateNonRetryableHttpMethods(options);

  // The client's own time-out would span the whole send including retries, and could cut it off
  // before the total time-out does.
  httpClientBuilder->ConfigureHttpClient([](platform::http::HttpClient& client) { client.SetTimeout(std::nullopt); });
  // The callback runs after this function has returned, so it holds its own copies of the factory
  // and the shared pointers.
  return platform::resilience::AddResilienceHandler(
      *httpClientBuilder, *resiliencePipelineName,
      [loggerFactory, options, categorizer = std::move(categorizer),
       telemetryOptionsProvider = std::move(telemetryOptionsProvider)](HttpResiliencePipelineBuilder& builder,
                                                                       const ResilienceHandlerContext& context) {
        ConfigurePipeline(builder, context, loggerFactory, options, categorizer, telemetryOptionsProvider);
      });
}

std::function<bool(const Self::RetryPredicateArguments&)>
TrevaskoResilienceHttpClientBuilderExtensions::CreateRetryShouldHandlePredicate(const OptionsPtr& options) {
  if (!options) throw platform::ArgumentNullException("options");
  // Decided once, when the predicate is created: options that gain a veto afterwards would not be
  // noticed if they had none at this point.
  if (options->NonRetryableHttpMethods.empty() && !options->ShouldRetryRequest)
    return [](const RetryPredicateArguments& args) { return BaseShouldRetry(args.Outcome); };
  // The veto comes second, so ShouldRetryRequest is not called for outcomes that need no retry,
  // such as a 200.
  return [options](const RetryPredicateArguments& args) {
    return BaseShouldRetry(args.Outcome) && IsRequestRetryable(*options, args);
  };
}

void TrevaskoResilienceHttpClientBuilderExtensions::ValidateNonRetryableHttpMethods(const OptionsPtr& options) {
  if (!options) throw platform::ArgumentNullException("options");
  for (const std::string& method : options->NonRetryableHttpMethods) {
    // The comparison ignores case: "post" passes, while "PURGE" is refused with the list of known
    // names.
    if (IsKnownHttpMethod(method)) continue;
    std::string known;
    for (std::string_view name : KnownHttpMethods) known += (known.empty() ? "" : ", ") + std::string(name);
    throw platform::ArgumentException("'" + method +
                                          "' in TrevaskoResilienceOptions.NonRetryableHttpMethods is not a recognized "
                                          "HTTP method. Expected one of: " +
                                          known +
                                          ". For custom or more specific matching, use "
                                          "TrevaskoResilienceOptions.ShouldRetryRequest instead.",
                                      "options");
  }
}

bool TrevaskoResilienceHttpClientBuilderExtensions::IsKnownHttpMethod(std::string_view method) {
  return std::any_of(KnownHttpMethods.begin(), KnownHttpMethods.end(),
                     [method](std::string_view known) { return EqualsOrdinalIgnoreCase(method, known); });
}

bool TrevaskoResilienceHttpClientBuilderExtensions::IsRequestRetryable(const TrevaskoResilienceOptions& options,
                                                                       const RetryPredicateArguments& args) {
  // A response names its own request; an exception has no response, so the request recorded in the
  // context is used instead.
  const platform::http::HttpRequestMessage* request =
      args.Outcome.HasResult() ? (*args.Outcome.Result())->RequestMessage() : nullptr;
  if (!args.Outcome.HasResult()) request = platform::resilience::GetRequestMessage(args.Context);
  // Without a request there is nothing to veto, and the outcome alone decides.
  if (!request) return true;
  // The method list wins over the callback: with POST listed, ShouldRetryRequest cannot allow a
  // POST to be retried.
  if (IsMethodNonRetryable(options, *request)) return false;
  if (options.ShouldRetryRequest) return options.ShouldRetryRequest(*request);
  return true;
}

bool TrevaskoResilienceHttpClientBuilderExtensions::IsMethodNonRetryable(const TrevaskoResilienceOptions& options,
                                                                         const platform::http::HttpRequestMessage& request) {
  // The set's comparer ignores case, so an entry "post" matches a request with the method "POST".
  return options.NonRetryableHttpMethods.count(request.Method().Method()) != 0;
}

void TrevaskoResilienceHttpClientBuilderExtensions::PutPotentialLastHttpStatusCodeIntoContext(const OnRetryArguments& args) {
  // An exception leaves an earlier status in place, so the record means the last status that was
  // retried, not the outcome of the last attempt.
  if (args.Outcome.HasResult()) args.Context.Properties().Set(LastStatusCodeKey, (*args.Outcome.Result())->StatusCode());
}

void TrevaskoResilienceHttpClientBuilderExtensions::PutPotentialLastHttpRequestExceptionIntoContext(
    const OnRetryArguments& args) {
  // An expired attempt time-out is retried too, but is not recorded here, as it is no transport
  // failure.
  if (IsTransportFailure(args.Outcome)) args.Context.Properties().Set(LastHttpRequestExceptionKey, args.Outcome.Exception());
}

}  // namespace Trevasko::Commons::Http::Resilience
