#pragma once

#include <array>
#include <string_view>

namespace Trevasko::Commons::Http::Resilience {

// The method names that may appear in TrevaskoResilienceOptions::NonRetryableHttpMethods.
inline constexpr std::array<std::string_view, 9> KnownHttpMethods = {
    "GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS", "TRACE", "CONNECT"};

}  // namespace Trevasko::Commons::Http::Resilience
