/*
 * Declares the dispatcher that turns a caught exception into a call of one of the caller's
 * handlers. It keeps no state: the exception and all handlers come in with each call, and the
 * handler signatures fix what each kind of failure reports. The statuses are optional because a
 * failure may come before any HTTP response, and the problem details pointer may be null, so a
 * handler must test them before use.
 */
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "plugin/ErrorHandling/ErrorCodes.hpp"

namespace Trevasko::Application::Clients::ApiClient {
// A forward declaration is enough for the shared_ptr in the signatures; code that reads the
// members needs the full definition.
struct ProblemDetails;
}

namespace Trevasko::CryptoProviders::Notation::ErrorHandling {

// Sorts a failure into one of six kinds and runs the caller's handler for that kind.
struct ExceptionHandler {
  using ProblemDetailsPtr = std::shared_ptr<const Application::Clients::ApiClient::ProblemDetails>;

  using HandleValidationException = std::function<void()>;
  using HandleNotationException = std::function<void(ErrorCodes)>;
  using HandleCryptoProviderClientConfigurationException = std::function<void()>;
  using HandleCryptoProviderClientException =
      std::function<void(const ProblemDetailsPtr& problemDetails, std::optional<int> statusCode, ErrorCodes code)>;
  using HandleTotalTimeoutFailure = std::function<void(std::optional<int> lastStatusCode)>;
  using HandleGenericException = std::function<void()>;

  // Exactly one handler runs; a failure of the handler propagates unchanged.
  static void Handle(const std::exception_ptr& exceptionToHandle, const HandleValidationException& handleValidationException,
                     const HandleNotationException& handleNotationException,
                     const HandleCryptoProviderClientConfigurationException& handleCryptoProviderClientConfigurationException,
                     const HandleCryptoProviderClientException& handleCryptoProviderClientException,
                     const HandleTotalTimeoutFailure& handleTotalTimeoutFailure,
                     const HandleGenericException& handleGenericException);
};

}  // namespace Trevasko::CryptoProviders::Notation::ErrorHandling
