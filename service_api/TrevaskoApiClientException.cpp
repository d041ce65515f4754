/*
 * Stores the details of a failed API call in the exception and mirrors them as data entries, so
 * they can be read by key as well as through the getters. The problem-details variant runs the
 * base constructor first and then adds its decoded document as one more entry.
 */
#include "service_api/TrevaskoApiClientException.hpp"

#include "service_api/CryptoProviderFrontendClientJsonMetadata.hpp"

namespace Trevasko::Application::Clients::ApiClient {

TrevaskoApiClientException::TrevaskoApiClientException(std::string message, int statusCode,
                                                       std::optional<std::string> response, HeaderMap headers,
                                                       std::exception_ptr innerException)
    : platform::Exception(std::move(message), std::move(innerException)),
      statusCode_(statusCode),
      response_(std::move(response)),
      headers_(std::move(headers)) {
  // The entries are filled from the members, because the parameters were moved from in the
  // initializer list.
  Data().Set("HttpStatusCode", statusCode_);
  Data().Set("HttpResponse", response_);
  Data().Set("HttpHeaders", headers_);
}

TrevaskoApiClientProblemDetailsException::TrevaskoApiClientProblemDetailsException(
    std::string message, int statusCode, std::optional<std::string> response, HeaderMap headers,
    ApiClient::ProblemDetails result, std::exception_ptr innerException)
    : TrevaskoApiClientException(std::move(message), statusCode, std::move(response), std::move(headers),
                                 std::move(innerException)),
      result_(std::move(result)) {
  // Uses result_, as the parameter is already moved from; the document is stored in the form its
  // JSON mapping produces.
  Data().Set("Result", TransferTypeJson<ApiClient::ProblemDetails>::Mapping().ToValue(result_));
}

}  // namespace Trevasko::Application::Clients::ApiClient
