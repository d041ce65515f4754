#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ServiceContainer.hpp"
#include "platform/http/HttpClientFactory.hpp"
#include "platform/http/HttpMessageHandler.hpp"
#include "platform/resilience/ResiliencePipeline.hpp"

namespace platform::resilience {

using HttpResponsePtr = std::unique_ptr<http::HttpResponseMessage>;
using HttpResiliencePipeline = ResiliencePipeline<HttpResponsePtr>;
using HttpResiliencePipelineBuilder = ResiliencePipelineBuilder<HttpResponsePtr>;
using HttpOutcome = Outcome<HttpResponsePtr>;

// The request that the resilience handler recorded in the context of its execution.
inline const ResiliencePropertyKey<http::HttpRequestMessage*> kRequestMessageKey{"Resilience.Http.RequestMessage"};
// The recorded request, or null.
http::HttpRequestMessage* GetRequestMessage(const ResilienceContext& context);

// What the configure step of a resilience handler gets when its pipeline is built.
struct ResilienceHandlerContext {
  std::string ClientName;
  std::string PipelineName;
  ServiceProviderLink Services;  // the container of the named client; empty without one
};

// Runs every request through one pipeline, built by `createPipeline` at the first request.
// A pipeline that cannot be built fails that request, and is tried again at the next one.
// Each request gets a fresh context that records it; every attempt sends it with the
// context's deadlines (the result deadline bounding the attempt until the response headers
// have arrived), and a transport that gave up at one of them reports DeadlineExceededException
// naming it to the strategies.
class ResilienceHandler : public http::DelegatingHandler {
 public:
  explicit ResilienceHandler(std::function<HttpResiliencePipeline()> createPipeline)
      : createPipeline_(std::move(createPipeline)) {}

  HttpResponsePtr Send(http::HttpRequestMessage& request) override;

 private:
  const HttpResiliencePipeline& Pipeline();
  HttpResponsePtr SendAttempt(http::HttpRequestMessage& request, const ResilienceContext& context);

  std::function<HttpResiliencePipeline()> createPipeline_;
  std::mutex mutex_;
  std::unique_ptr<HttpResiliencePipeline> pipeline_;
};

// What AddResilienceHandler hands back.
struct HttpResilienceHandlerBuilder {
  std::string PipelineName;
  http::HttpClientBuilder ClientBuilder;
};

// Adds a resilience handler with the pipeline `pipelineName` to the named client's chain.
// `configure` adds the strategies when the pipeline is first built. The pipeline's clock, its
// random source and the logger factory of its own events are taken from the container when
// registered there (TimeProvider, RandomSource, logging::ILoggerFactory).
HttpResilienceHandlerBuilder AddResilienceHandler(
    http::HttpClientBuilder& builder, const std::string& pipelineName,
    std::function<void(HttpResiliencePipelineBuilder&, const ResilienceHandlerContext&)> configure);

}  // namespace platform::resilience
