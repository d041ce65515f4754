#pragma once

#include <exception>
#include <optional>
#include <string>

#include "platform/Exception.hpp"
#include "service_api/ProblemDetails.hpp"

namespace Trevasko::Application::Clients::ApiClient {

using platform::HeaderMap;

// The failure of an API call: an unexpected status, an error status, or a body that could not
// be decoded. Sets the data entries "HttpStatusCode", "HttpResponse" and "HttpHeaders".
class TrevaskoApiClientException : public platform::Exception {
 public:
  TrevaskoApiClientException(std::string message, int statusCode, std::optional<std::string> response,
                             HeaderMap headers, std::exception_ptr innerException = nullptr);
  const char* TypeName() const override { return "Trevasko.Application.Clients.ApiClient.TrevaskoApiClientException"; }

  int StatusCode() const { return statusCode_; }
  // The response body as text; absent or empty where the body was not read as text.
  const std::optional<std::string>& Response() const { return response_; }
  // The response headers merged with the content headers.
  const HeaderMap& Headers() const { return headers_; }

 private:
  int statusCode_;
  std::optional<std::string> response_;
  HeaderMap headers_;
};

// TrevaskoApiClientException<ProblemDetails>: an error status with the service's problem
// document, which it also sets as the data entry "Result".
class TrevaskoApiClientProblemDetailsException : public TrevaskoApiClientException {
 public:
  TrevaskoApiClientProblemDetailsException(std::string message, int statusCode, std::optional<std::string> response,
                                           HeaderMap headers, ApiClient::ProblemDetails result,
                                           std::exception_ptr innerException = nullptr);
  const char* TypeName() const override {
    return "Trevasko.Application.Clients.ApiClient.TrevaskoApiClientException<Trevasko.Application.Clients.ApiClient."
           "ProblemDetails>";
  }

  const ApiClient::ProblemDetails& Result() const { return result_; }

 private:
  ApiClient::ProblemDetails result_;
};

}  // namespace Trevasko::Application::Clients::ApiClient
