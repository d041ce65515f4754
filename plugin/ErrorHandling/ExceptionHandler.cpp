/*
 * Classifies a captured exception by its dynamic type and passes the matching handler the few
 * facts it needs, such as an error code or an HTTP status. Arguments are checked first, then the
 * type tests run from top to bottom and the first match decides. What matches no test goes to the
 * generic handler.
 */
#include "plugin/ErrorHandling/ExceptionHandler.hpp"

#include "base/clients/ClientExceptions.hpp"
#include "base/configuration/ConfigurationException.hpp"
#include "platform/Exception.hpp"
#include "plugin/ErrorHandling/NotationException.hpp"
#include "service_api/resilience/TotalTimeoutFailureExtensions.hpp"

namespace Trevasko::CryptoProviders::Notation::ErrorHandling {

using namespace Trevasko::CryptoProviders::BaseLibrary::Clients;


void ExceptionHandler::Handle(const std::exception_ptr& exceptionToHandle,
                              const HandleValidationException& handleValidationException,
                              const HandleNotationException& handleNotationException,
                              const HandleCryptoProviderClientConfigurationException& handleCryptoProviderClientConfigurationException,
                              const HandleCryptoProviderClientException& handleCryptoProviderClientException,
                              const HandleTotalTimeoutFailure& handleTotalTimeoutFailure,
                              const HandleGenericException& handleGenericException) {
  // All arguments are tested before the failure is looked at, so a missing handler shows up on the
  // first call and not only when its kind of failure occurs.
  if (!exceptionToHandle) throw platform::ArgumentNullException("exceptionToHandle");
  if (!handleValidationException) throw platform::ArgumentNullException("handleValidationException");
  if (!handleNotationException) throw platform::ArgumentNullException("handleNotationException");
  if (!handleCryptoProviderClientConfigurationException)
    throw platform::ArgumentNullException("handleCryptoProviderClientConfigurationException");
  if (!handleCryptoProviderClientException) throw platform::ArgumentNullException("handleCryptoProviderClientException");
  if (!handleTotalTimeoutFailure) throw platform::ArgumentNullException("handleTotalTimeoutFailure");
  if (!handleGenericException) throw platform::ArgumentNullException("handleGenericException");

  const platform::Exception* failure = platform::PeekException(exceptionToHandle);
  // Without a platform::Exception to examine, none of the type tests below can apply.
  if (!failure) {
    handleGenericException();
    return;
  }
  // Configuration, format and JSON failures share one handler, which gets no details. The order of
  // this chain matters for a type that passes several tests, so a new test for a derived type
  // belongs before that of its base.
  if (dynamic_cast<const BaseLibrary::Configuration::ConfigurationException*>(failure) ||
      dynamic_cast<const platform::FormatException*>(failure) || dynamic_cast<const platform::JsonException*>(failure)) {
    handleValidationException();
  } else if (const auto* notation = dynamic_cast<const NotationException*>(failure)) {
    handleNotationException(notation->ErrorCode());
  } else if (dynamic_cast<const CryptoProviderClientConfigurationException*>(failure)) {
    handleCryptoProviderClientConfigurationException();
  } else if (dynamic_cast<const CryptoProviderClientException*>(failure)) {
    // These defaults stand for a client failure that brought no HTTP response: no details, no
    // status and the code Error.
    ProblemDetailsPtr problemDetails;
    std::optional<int> status;
    ErrorCodes code = ErrorCodes::Error;
    // Two separate tests rather than alternatives, because one exception may supply both a status
    // and problem details.
    if (const auto* response = dynamic_cast<const CryptoProviderClientResponseException*>(failure))
      status = response->StatusCode();
    if (const auto* problem = dynamic_cast<const CryptoProviderClientProblemDetailsException*>(failure))
      problemDetails = problem->ProblemDetails();
    // An empty status equals neither number, so it keeps Error. A 403 becomes AccessDenied, while
    // a 500 stays Error.
    if (status == 401 || status == 403) code = ErrorCodes::AccessDenied;
    handleCryptoProviderClientException(problemDetails, status, code);
  } else if (dynamic_cast<const platform::TimeoutRejectedException*>(failure)) {
    handleTotalTimeoutFailure(Commons::Http::Resilience::TotalTimeoutFailureExtensions::GetLastHttpStatusCodeIfAny(failure));
  } else {
    handleGenericException();
  }
}

}  // namespace Trevasko::CryptoProviders::Notation::ErrorHandling
