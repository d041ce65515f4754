#pragma once

#include "platform/resilience/ResilienceContext.hpp"

namespace Trevasko::Commons::Http::Resilience {

// Which per-attempt time-out a request gets.
enum class TrevaskoResilienceHttpRequestCategory : int { DefaultRequest = 0, LongRunningRequest = 1 };

class ITrevaskoResilienceHttpRequestCategorizer {
 public:
  virtual ~ITrevaskoResilienceHttpRequestCategorizer() = default;
  // `resilienceContext` is the context of one request's execution; the request it carries is
  // available through platform::resilience::GetRequestMessage.
  virtual TrevaskoResilienceHttpRequestCategory Categorize(const platform::resilience::ResilienceContext& resilienceContext) = 0;
};

}  // namespace Trevasko::Commons::Http::Resilience
