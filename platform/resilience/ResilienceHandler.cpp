/*
 * Sends each HTTP request through a resilience pipeline that the handler builds once and then
 * shares between requests. The pipeline calls back into SendAttempt for an attempt, and the
 * context carries what both sides need: strategies write their deadlines and retry decision into
 * it, and SendAttempt applies them to the request before passing it down the handler chain. On the
 * way back, a transport failure at one of those deadlines is translated into the exception type
 * that the time-out strategies recognise. AddResilienceHandler only registers factories, so
 * neither handler nor pipeline exists when it returns.
 */
#include "platform/resilience/ResilienceHandler.hpp"

namespace platform::resilience {

http::HttpRequestMessage* GetRequestMessage(const ResilienceContext& context) {
  // Find yields a pointer to the stored pointer, so null here means that nothing was recorded.
  auto* const* found = context.Properties().Find(kRequestMessageKey);
  return found ? *found : nullptr;
}

HttpResponsePtr ResilienceHandler::Send(http::HttpRequestMessage& request) {
  const HttpResiliencePipeline& pipeline = Pipeline();
  ResilienceContext context;
  context.Properties().Set(kRequestMessageKey, &request);
  return pipeline.Execute([&](ResilienceContext& c) { return SendAttempt(request, c); }, context);
}

const HttpResiliencePipeline& ResilienceHandler::Pipeline() {
  // The lock is held during the build too, so concurrent first requests wait for one pipeline
  // instead of building several. The returned reference stays usable after unlocking because
  // pipeline_ is not replaced once set.
  std::lock_guard lock(mutex_);
  if (!pipeline_) pipeline_ = std::make_unique<HttpResiliencePipeline>(createPipeline_());
  return *pipeline_;
}

namespace {

// Offers the transport the retry strategy's decision at the answer's headers for one attempt, so
// that an answer to be retried is released there and its body never awaited; the request's
// previous check is restored afterwards.
class ScopedResponseHeadersCheck {
 public:
  ScopedResponseHeadersCheck(http::HttpRequestMessage& request, const ResilienceContext& context) : request_(request) {
    if (const auto* previous = request.Options().TryGetValue(http::kResponseHeadersCheckKey)) previous_ = *previous;
    const RetryResultCheck<HttpResponsePtr>* check = FindRetryResultCheck<HttpResponsePtr>(context);
    if (!check) return;
    // The stored function holds raw pointers to the context's check and to the request, so it must
    // not outlive the attempt; the destructor takes it out again.
    request.Options().Set(http::kResponseHeadersCheckKey,
                          http::ResponseHeadersCheck([check, &request](const http::HttpResponseMessage& answer) {
                            // The retry check takes ownership of a response, while the transport
                            // still needs its own. It therefore judges a copy with status, reason
                            // and headers but no body.
                            auto headers = std::make_unique<http::HttpResponseMessage>(answer.StatusCode());
                            headers->SetReasonPhrase(answer.ReasonPhrase());
                            headers->Headers() = answer.Headers();
                            headers->SetRequestMessage(&request);
                            return (*check)(std::move(headers));
                          }));
    installed_ = true;
  }
  ~ScopedResponseHeadersCheck() {
    if (!installed_) return;
    // An empty previous_ means there was no check to put back, so the key is removed.
    if (previous_)
      request_.Options().Set(http::kResponseHeadersCheckKey, std::move(previous_));
    else
      request_.Options().Remove(http::kResponseHeadersCheckKey.Key);
  }
  ScopedResponseHeadersCheck(const ScopedResponseHeadersCheck&) = delete;
  ScopedResponseHeadersCheck& operator=(const ScopedResponseHeadersCheck&) = delete;

 private:
  http::HttpRequestMessage& request_;
  http::ResponseHeadersCheck previous_;
  bool installed_ = false;
};

}  // namespace

HttpResponsePtr ResilienceHandler::SendAttempt(http::HttpRequestMessage& request, const ResilienceContext& context) {
  // The attempt's deadlines narrow the request's own: the context's result deadline bounds the
  // attempt until the response headers have arrived, its deadline the whole exchange.
  const http::ScopedDeadline scope(request, context.Deadline(), context.ResultDeadline());
  const ScopedResponseHeadersCheck check(request, context);
  try {
    HttpResponsePtr response = DelegatingHandler::Send(request);
    if (!response) throw InvalidOperationException("The inner handler did not return a response.");
    // A request already set by an inner handler is kept.
    if (!response->RequestMessage()) response->SetRequestMessage(&request);
    return response;
  } catch (const http::DeadlineExceededException& failure) {
    // The deadline scope was declared outside the try block, so the request still carries the
    // attempt's deadlines here.
    const std::optional<TimePoint> reached = failure.Reached() ? failure.Reached() : request.EarliestDeadline();
    // The caller's own deadline, when it is the one that passed, is not the pipeline's business.
    if (!reached || (context.Deadline() != *reached && context.ResultDeadline() != *reached)) throw;
    // TimeoutStrategy compares this time with its own deadline for equality, so it must be passed
    // on unchanged. With a result deadline at second 10 and a deadline at second 30, a failure at
    // 10 or 30 is translated and one at 5 is rethrown.
    throw DeadlineExceededException("The attempt reached the deadline of the resilience pipeline.", *reached,
                                    std::current_exception());
  }
}

HttpResilienceHandlerBuilder AddResilienceHandler(
    http::HttpClientBuilder& builder, const std::string& pipelineName,
    std::function<void(HttpResiliencePipelineBuilder&, const ResilienceHandlerContext&)> configure) {
  builder.AddHttpMessageHandler([pipelineName, configure = std::move(configure)](
                                    const http::HttpMessageHandlerContext& handlerContext) {
    ResilienceHandlerContext context{handlerContext.Name, pipelineName, handlerContext.Services};
    // The pipeline is built after this factory has returned, so context and configure are captured
    // by copy.
    return std::make_shared<ResilienceHandler>([context, configure] {
      HttpResiliencePipelineBuilder pipelineBuilder(context.ClientName + "-" + context.PipelineName);
      if (context.Services) {
        if (auto time = context.Services->GetService<TimeProvider>()) pipelineBuilder.SetTimeProvider(time);
        if (auto random = context.Services->GetService<RandomSource>()) pipelineBuilder.SetRandomSource(*random);
        if (auto loggers = context.Services->GetService<logging::ILoggerFactory>())
          pipelineBuilder.SetLoggerFactory(loggers);
      }
      configure(pipelineBuilder, context);
      return pipelineBuilder.Build();
    });
  });
  return {pipelineName, builder};
}

}  // namespace platform::resilience
