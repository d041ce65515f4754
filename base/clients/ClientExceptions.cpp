/*
 * Builds the client exceptions so that one message text carries status, headers and extra data.
 * Each constructor hands the finished text to its base class first and then fills its own members,
 * and the root class copies the data entries of a wrapped failure.
 */
#include "base/clients/ClientExceptions.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients {

CryptoProviderClientException::CryptoProviderClientException(std::string message, std::exception_ptr inner)
    : platform::Exception(std::move(message), std::move(inner)) {
  // Asks InnerException() because the parameter `inner` has already been moved from. Without a
  // platform exception inside, nothing is copied.
  if (const platform::Exception* wrapped = platform::PeekException(InnerException())) {
    for (const auto& [key, value] : wrapped->Data().Entries()) Data().Set(key, value);
  }
}

std::string CryptoProviderClientResponseException::BuildMessage(const std::string& message, int statusCode,
                                                                const Headers& headers,
                                                                const std::optional<AdditionalData>& additionalData) {
  // Message NotFound with 404, a header A holding 1 and 2, and the pair k=v gives "NotFound
  // (StatusCode=404, Headers=[A=1,2], k=v)".
  std::string text = message + " (StatusCode=" + std::to_string(statusCode) + ", Headers=[";
  bool firstHeader = true;
  for (const auto& [name, values] : headers) {
    if (!firstHeader) text += ";";
    firstHeader = false;
    text += name + "=";
    for (std::size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + values[i];
  }
  text += "]";
  if (additionalData) {
    text += ", ";
    for (std::size_t i = 0; i < additionalData->size(); ++i)
      text += (i ? ", " : "") + (*additionalData)[i].first + "=" + (*additionalData)[i].second;
  }
  return text + ")";
}

// Bases are initialized before members, so BuildMessage reads the headers before they are moved
// into headers_.
CryptoProviderClientResponseException::CryptoProviderClientResponseException(
    const std::string& message, int statusCode, Headers headers, const std::optional<AdditionalData>& additionalData,
    std::exception_ptr inner)
    : CryptoProviderClientException(BuildMessage(message, statusCode, headers, additionalData), std::move(inner)),
      statusCode_(statusCode),
      headers_(std::move(headers)) {}

// The JSON text is copied into the message data by the base initializer before the last member
// moves it. A null document is rejected, after the base has been built.
CryptoProviderClientProblemDetailsException::CryptoProviderClientProblemDetailsException(
    const std::string& message, int statusCode, Headers headers,
    std::shared_ptr<const Application::Clients::ApiClient::ProblemDetails> problemDetails, std::string problemDetailsJson,
    std::exception_ptr inner)
    : CryptoProviderClientResponseException(message, statusCode, std::move(headers),
                                            AdditionalData{{"ProblemDetails", problemDetailsJson}}, std::move(inner)),
      problemDetails_(platform::ThrowIfNull(std::move(problemDetails), "problemDetails")),
      problemDetailsJson_(std::move(problemDetailsJson)) {}

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients
