#pragma once

#include "platform/ObjectAssertions.hpp"

namespace Trevasko::Application::Clients::ApiClient {

// The API client's own consistency checks, with the same texts as the base library's.
struct ObjectExtensions : platform::ObjectAssertions {};

}  // namespace Trevasko::Application::Clients::ApiClient
