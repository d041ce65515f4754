#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/TimeSpan.hpp"
#include "platform/http/HttpRequestMessage.hpp"

namespace Trevasko::Commons::Http::Resilience {

// Orders texts as platform::text::CompareOrdinalIgnoreCase does, so that "post" and "POST" are one entry.
struct OrdinalIgnoreCaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// Options of the resilience pipeline of one named HTTP client. Created with the defaults, set
// member by member by its creator, then only read.
struct TrevaskoResilienceOptions {
  using TimeSpan = platform::TimeSpan;

  // Request methods that are never retried.
  std::set<std::string, OrdinalIgnoreCaseLess> NonRetryableHttpMethods;
  // Veto: a request for which it answers false is not retried. Empty means absent.
  std::function<bool(const platform::http::HttpRequestMessage&)> ShouldRetryRequest;
  // Limit of one execution: all attempts and all back-off delays together.
  TimeSpan TotalTimeout = std::chrono::seconds(120);
  // Limit of one attempt of an ordinary request; zero or less sets none.
  TimeSpan DefaultPerRequestAttemptTimeout = std::chrono::seconds(100);
  // Limit of one attempt of a long-running request; zero or less sets none.
  TimeSpan LongRunningPerRequestAttemptTimeout = std::chrono::seconds(300);
  // Base delay of the exponential back-off.
  TimeSpan RetryBaseDelay = std::chrono::seconds(1);
  // Upper bound of any single back-off delay; absent means no bound.
  std::optional<TimeSpan> RetryMaxDelay = std::chrono::seconds(30);
};

}  // namespace Trevasko::Commons::Http::Resilience
