#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ServiceContainer.hpp"
#include "platform/http/CurlHandler.hpp"
#include "platform/http/HttpClient.hpp"
#include "service_api/TrevaskoApiClientOptions.hpp"
#include "service_api/TrevaskoApiClients.hpp"
#include "service_api/resilience/ITrevaskoResilienceHttpRequestCategorizer.hpp"
#include "service_api/resilience/ITrevaskoResilienceTelemetryOptionsProvider.hpp"

namespace Trevasko::Application::Clients::ApiClient {

class TrevaskoApiClientServiceCollectionExtensions {
 public:
  // Files a request as long-running when its "SwaggerOperationTags" option lists "IsLongRunning".
  class TrevaskoApiClientResilienceHttpRequestCategorizer final
      : public Commons::Http::Resilience::ITrevaskoResilienceHttpRequestCategorizer {
   public:
    Commons::Http::Resilience::TrevaskoResilienceHttpRequestCategory Categorize(
        const platform::resilience::ResilienceContext& resilienceContext) override;
  };

  static constexpr const char* kResiliencePipelineName = "TrevaskoApiClientResiliencePipeline";

  // Registers the eighteen clients, each with a named HTTP client of its own (base address,
  // default "Authorization" and "User-Agent" headers, a decompressing primary handler, the
  // resilience pipeline) and two transient services, its class and its interface (keyed by
  // `name` when given). `configureHttpClient` runs last on each new HTTP client,
  // `configureHttpClientHandler` on each new primary handler. Tests none of its arguments.
  static void AddTrevaskoApiClient(
      platform::ServiceCollection& services, TrevaskoApiClientOptionsPtr options,
      std::function<void(platform::http::HttpClient&)> configureHttpClient = {},
      std::function<void(platform::http::CurlHandler&)> configureHttpClientHandler = {},
      std::shared_ptr<Commons::Http::Resilience::ITrevaskoResilienceTelemetryOptionsProvider> telemetryOptionsProvider =
          nullptr,
      const std::optional<std::string>& name = std::nullopt);

  // "Trevasko.Application.Clients.ApiClient.<area>TrevaskoApiClient".
  static std::string ClientTypeName(std::string_view area);
  // The client type name, with "_<name>" when a name is given.
  static std::string HttpClientName(std::string_view area, const std::optional<std::string>& name);
  // "Trevasko.Application.Clients.ApiClient <major>.<minor>.<build>.<revision>".
  static std::string DefaultUserAgent();
};

}  // namespace Trevasko::Application::Clients::ApiClient
