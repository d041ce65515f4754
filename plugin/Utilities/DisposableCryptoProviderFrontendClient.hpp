#pragma once

#include <memory>

#include "platform/Exception.hpp"
#include "platform/ServiceContainer.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Frontend {
class ICryptoProviderFrontendClient;
}

namespace Trevasko::CryptoProviders::Notation::Utilities {

// A frontend client together with the container that built it; disposing it disposes that
// container (the client, its HTTP clients and handlers, its logging set-up).
class DisposableCryptoProviderFrontendClient {
 public:
  using Client = BaseLibrary::Clients::Frontend::ICryptoProviderFrontendClient;

  DisposableCryptoProviderFrontendClient(std::shared_ptr<Client> apiClient, std::unique_ptr<platform::ServiceProvider> disposable)
      : apiClient_(platform::ThrowIfNull(std::move(apiClient), "apiClient")), disposable_(std::move(disposable)) {
    if (!disposable_) throw platform::ArgumentNullException("disposable");
  }
  ~DisposableCryptoProviderFrontendClient() { Dispose(); }
  DisposableCryptoProviderFrontendClient(const DisposableCryptoProviderFrontendClient&) = delete;
  DisposableCryptoProviderFrontendClient& operator=(const DisposableCryptoProviderFrontendClient&) = delete;

  Client& ApiClient() const { return *apiClient_; }

  void Dispose() {
    apiClient_.reset();
    if (disposable_) disposable_->Dispose();
    disposable_.reset();
  }

 private:
  std::shared_ptr<Client> apiClient_;
  std::unique_ptr<platform::ServiceProvider> disposable_;
};

}  // namespace Trevasko::CryptoProviders::Notation::Utilities
