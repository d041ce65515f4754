#pragma once

#include "platform/ObjectAssertions.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Utilities {

// The base library's consistency checks.
struct ObjectExtensions : platform::ObjectAssertions {};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Utilities

// The expression text is taken from the call site, as written.
#define TREVASKO_ASSERT_NOT_NULL(value) \
  ::Trevasko::CryptoProviders::BaseLibrary::Utilities::ObjectExtensions::AssertNotNull((value), std::nullopt, #value)
#define TREVASKO_ASSERT_NOT_NULL_DETAIL(value, detail) \
  ::Trevasko::CryptoProviders::BaseLibrary::Utilities::ObjectExtensions::AssertNotNull((value), (detail), #value)
