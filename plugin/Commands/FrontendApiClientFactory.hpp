#pragma once

#include <functional>
#include <memory>

#include "base/configuration/CryptoProviderOptions.hpp"

namespace Trevasko::CryptoProviders::Notation::Utilities {
class DisposableCryptoProviderFrontendClient;
}

namespace Trevasko::CryptoProviders::Notation::Commands {

// Builds, for one request, the per-request frontend client from the request's options. One
// function object serves the whole process; the dispatcher hands it to the frontend parts.
using FrontendApiClientFactory = std::function<std::shared_ptr<Utilities::DisposableCryptoProviderFrontendClient>(
    const BaseLibrary::Configuration::CryptoProviderOptionsPtr&)>;

}  // namespace Trevasko::CryptoProviders::Notation::Commands
