#pragma once

#include <memory>
#include <optional>
#include <string>

#include "BuildInfo.hpp"
#include "service_api/resilience/TrevaskoResilienceOptions.hpp"

namespace Trevasko::Application::Clients::ApiClient {

// Options shared by every client of one registration; filled before the registration, then
// only read.
struct TrevaskoApiClientOptions {
  // Base URL of every client, and the text that a base-URL scope replaces in request URIs.
  std::string BaseUrl = BuildInfo::kDefaultApiUrl;
  // When present, every client sends "Authorization: Bearer <token>".
  std::optional<std::string> ApiToken;
  // The User-Agent text; the registration builds a default when absent.
  std::optional<std::string> UserAgent;
  // Options of the resilience pipeline of every client.
  std::shared_ptr<Commons::Http::Resilience::TrevaskoResilienceOptions> ResilienceOptions =
      std::make_shared<Commons::Http::Resilience::TrevaskoResilienceOptions>();
};

using TrevaskoApiClientOptionsPtr = std::shared_ptr<const TrevaskoApiClientOptions>;

}  // namespace Trevasko::Application::Clients::ApiClient
