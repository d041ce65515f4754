/*
 * Defines the exception hierarchy of the service clients, from a general failure to one that
 * carries the service's problem document. Each level adds what is known: first message and inner
 * failure, then status and headers, then the parsed document and its JSON text. Catch handlers
 * must name the more derived types first, or the base handler takes them.
 */
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Exception.hpp"

namespace Trevasko::Application::Clients::ApiClient {
// A declaration is enough here because the exception just holds a shared pointer. Code that reads
// the document's members needs the full definition.
struct ProblemDetails;
}

namespace Trevasko::CryptoProviders::BaseLibrary::Clients {

using Headers = platform::HeaderMap;

// Base of the client failures; keeps every data entry of the failure it wraps.
class CryptoProviderClientException : public platform::Exception {
 public:
  CryptoProviderClientException(std::string message, std::exception_ptr inner = nullptr);
  // Overridden in each class below; a new subclass without its own override would report the name
  // of its parent.
  const char* TypeName() const override { return "Trevasko.CryptoProviders.BaseLibrary.Clients.CryptoProviderClientException"; }
};

// The organization id or the API token is missing.
class CryptoProviderClientConfigurationException final : public CryptoProviderClientException {
 public:
  CryptoProviderClientConfigurationException(const std::string& message, std::exception_ptr inner = nullptr)
      : CryptoProviderClientException("Configuration exception: " + message, std::move(inner)) {}
  const char* TypeName() const override {
    return "Trevasko.CryptoProviders.BaseLibrary.Clients.CryptoProviderClientConfigurationException";
  }
};

// The service answered with an error status.
class CryptoProviderClientResponseException : public CryptoProviderClientException {
 public:
  using AdditionalData = std::vector<std::pair<std::string, std::string>>;

  CryptoProviderClientResponseException(const std::string& message, int statusCode, Headers headers,
                                        const std::optional<AdditionalData>& additionalData = std::nullopt,
                                        std::exception_ptr inner = nullptr);
  const char* TypeName() const override {
    return "Trevasko.CryptoProviders.BaseLibrary.Clients.CryptoProviderClientResponseException";
  }
  // Can also be 200: SignHash throws this type when a success answer holds JSON null or cannot be
  // parsed.
  int StatusCode() const { return statusCode_; }
  const Headers& GetHeaders() const { return headers_; }

  // message (StatusCode=n, Headers=[a=1,2;b=3], key=value, ...)
  static std::string BuildMessage(const std::string& message, int statusCode, const Headers& headers,
                                  const std::optional<AdditionalData>& additionalData);

 private:
  // Status and headers are kept as values besides the message, so callers can decide on them
  // without parsing text.
  int statusCode_;
  Headers headers_;
};

// As above, with the service's problem document; `problemDetailsJson` is its compact JSON text.
class CryptoProviderClientProblemDetailsException final : public CryptoProviderClientResponseException {
 public:
  CryptoProviderClientProblemDetailsException(const std::string& message, int statusCode, Headers headers,
                                              std::shared_ptr<const Application::Clients::ApiClient::ProblemDetails> problemDetails,
                                              std::string problemDetailsJson, std::exception_ptr inner = nullptr);
  const char* TypeName() const override {
    return "Trevasko.CryptoProviders.BaseLibrary.Clients.CryptoProviderClientProblemDetailsException";
  }
  // Not null, since the constructor refuses a null document.
  const std::shared_ptr<const Application::Clients::ApiClient::ProblemDetails>& ProblemDetails() const { return problemDetails_; }
  const std::string& ProblemDetailsJson() const { return problemDetailsJson_; }

 private:
  // Shared and const, so copies of the exception refer to one document that none of them can
  // change through this pointer.
  std::shared_ptr<const Application::Clients::ApiClient::ProblemDetails> problemDetails_;
  // The same text also stands in the exception message, under the key ProblemDetails.
  std::string problemDetailsJson_;
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients
