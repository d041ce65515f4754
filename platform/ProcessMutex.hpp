#pragma once

#include <mutex>
#include <string_view>

namespace platform {

// The mutual-exclusion lock of this process that goes by `name`: the same name gives the same
// lock, created unheld at its first use and kept until the process ends. Nothing outside the
// process knows it; separate processes do not exclude each other through it.
std::mutex& ProcessMutex(std::string_view name);

}  // namespace platform
