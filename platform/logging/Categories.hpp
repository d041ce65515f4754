#pragma once

#include <array>
#include <string_view>

namespace platform::logging {

// Category roots of the platform's own components. Lines under these roots at Information and
// below are kept out of any sink whose level is above Debug.
inline constexpr std::string_view kExtensionsRoot = "platform.extensions";  // container, HTTP client factory, logging
inline constexpr std::string_view kSystemRoot = "platform.system";          // the class library: HTTP transport, files
inline constexpr std::string_view kResilienceRoot = "platform.resilience";  // resilience strategies

inline constexpr std::array<std::string_view, 3> kFrameworkCategoryRoots = {kExtensionsRoot, kSystemRoot, kResilienceRoot};

}  // namespace platform::logging
