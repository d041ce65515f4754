#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/Base64.hpp"
#include "platform/Exception.hpp"
#include "platform/Guid.hpp"
#include "platform/http/HttpClient.hpp"
#include "platform/http/HttpRequestMessage.hpp"
#include "platform/http/HttpResponseMessage.hpp"
#include "service_api/CryptoProviderFrontendClientJsonMetadata.hpp"
#include "service_api/IncludeGpgKeys.hpp"
#include "service_api/SwaggerResponse.hpp"
#include "service_api/TrevaskoApiClientException.hpp"
#include "service_api/TrevaskoApiClientOptions.hpp"

namespace Trevasko::Application::Clients::ApiClient {

// The request option that carries an operation's tags; the request categorizer of the
// registration reads it.
inline const platform::http::HttpRequestOptionKey<std::vector<std::string>> kSwaggerOperationTagsKey{
    "SwaggerOperationTags"};

// What the body reader returns: the decoded object (absent for the JSON literal null or when
// there was no body) and the text it was decoded from (empty when not read as text).
template <class T>
struct ObjectResponseResult {
  std::optional<T> Object;
  std::string Text;
};

// Base of every service API client: the shared options, the client's base URL and HTTP client,
// the per-request hook AdjustRequest, and the machinery of the operations. A client object holds
// no per-call state; concurrent calls share only what is read-only here.
class TrevaskoApiClientBase {
 public:
  TrevaskoApiClientBase(TrevaskoApiClientOptionsPtr options, std::string baseUrl,
                        std::shared_ptr<platform::http::HttpClient> httpClient, bool readResponseBodyAsText);
  virtual ~TrevaskoApiClientBase() = default;
  TrevaskoApiClientBase(const TrevaskoApiClientBase&) = delete;
  TrevaskoApiClientBase& operator=(const TrevaskoApiClientBase&) = delete;

  const TrevaskoApiClientOptions& Options() const { return *options_; }
  const std::string& BaseUrl() const { return baseUrl_; }
  // Stores the value with "/" appended when it is not empty and does not end with one.
  void SetBaseUrl(std::string baseUrl);
  const std::shared_ptr<platform::http::HttpClient>& HttpClient() const { return httpClient_; }
  bool ReadResponseBodyAsText() const { return readResponseBodyAsText_; }

  // Applies the open scopes to a request whose URI is set: a base-URL scope replaces every
  // occurrence of the options' BaseUrl in the URI text by the scope's URL (with a trailing
  // "/"); a bearer-token scope sets the request's own "Authorization: Bearer <token>", which
  // then wins over the client's default header.
  void AdjustRequest(platform::http::HttpRequestMessage& request) const;

  // The text of a path or query value.
  template <class T>
  static std::string ConvertToString(const T& value);
  // The response headers, then the content headers; a name in both keeps the content's values.
  static platform::HeaderMap ResponseHeaders(const platform::http::HttpResponseMessage& response);

 protected:
  // The largest JSON answer (a result or a problem document), counted after content decoding:
  // far above any real one.
  static constexpr std::size_t kMaxJsonResponseBodySize = std::size_t{16} << 20;

  // The URL text of an operation: BaseUrl, "v1/", then the pieces as given.
  std::string OperationUrl(std::string_view pathBelowVersion) const;
  // Sets the URI, runs AdjustRequest, tags the request, bounds its answer's body and sends it.
  std::unique_ptr<platform::http::HttpResponseMessage> Send(platform::http::HttpRequestMessage& request,
                                                            const std::string& url, const char* operationTag,
                                                            std::size_t maxResponseBodySize = kMaxJsonResponseBodySize) const;

  // Reads the body as T; a JSON decoding failure becomes TrevaskoApiClientException "Could not
  // deserialize the response body string as <typeName>." carrying status, text and headers.
  template <class T>
  ObjectResponseResult<T> ReadObjectResponse(const platform::http::HttpResponseMessage& response,
                                             const platform::HeaderMap& headers, std::string_view typeName) const;
  // The success path of a JSON operation: the decoded body, never absent.
  template <class T>
  SwaggerResponse<T> ReadJsonResult(const platform::http::HttpResponseMessage& response,
                                    const platform::HeaderMap& headers, std::string_view typeName) const;
  // Any status that is not a success of the operation: 400/401/403/404 with a problem
  // document, or the unexpected-status failure.
  [[noreturn]] void ThrowForStatus(const platform::http::HttpResponseMessage& response,
                                   const platform::HeaderMap& headers) const;

  static std::string FullTypeName(std::string_view typeName) {
    return "Trevasko.Application.Clients.ApiClient." + std::string(typeName);
  }

 private:
  TrevaskoApiClientOptionsPtr options_;
  std::string baseUrl_;
  std::shared_ptr<platform::http::HttpClient> httpClient_;
  bool readResponseBodyAsText_;
};

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
}  // namespace detail

template <class T>
std::string TrevaskoApiClientBase::ConvertToString(const T& value) {
  if constexpr (detail::IsOptional<T>::value) {
    return value ? ConvertToString(*value) : std::string();
  } else if constexpr (std::is_same_v<T, IncludeGpgKeys>) {
    return ToQueryText(value);
  } else if constexpr (std::is_enum_v<T>) {
    return std::to_string(static_cast<std::int64_t>(value));
  } else if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    return platform::Base64Encode(value);
  } else if constexpr (detail::IsVector<T>::value) {
    std::string joined;
    for (const auto& item : value) {
      if (&item != &value.front()) joined += ",";
      joined += ConvertToString(item);
    }
    return joined;
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(value);
  } else if constexpr (std::is_same_v<T, platform::Guid>) {
    return value.ToString();
  } else {
    return std::string(std::string_view(value));
  }
}

template <class T>
ObjectResponseResult<T> TrevaskoApiClientBase::ReadObjectResponse(const platform::http::HttpResponseMessage& response,
                                                                  const platform::HeaderMap& headers,
                                                                  std::string_view typeName) const {
  const bool asText = readResponseBodyAsText_;
  std::string text;
  if (asText) {
    // The charset of the Content-Type, else UTF-8. A failure of the read itself is not translated.
    text = response.Content().ReadAsString();
  } else {
    auto bytes = response.Content().ReadAsBytes();
    text.assign(bytes.begin(), bytes.end());
  }
  try {
    auto object = TransferTypeJson<T>::Mapping().Deserialize(text);
    if (!asText) text.clear();
    return {std::move(object), std::move(text)};
  } catch (const platform::JsonException&) {
    throw TrevaskoApiClientException(
        std::string("Could not deserialize the response body ") + (asText ? "string" : "stream") + " as " +
            FullTypeName(typeName) + ".",
        response.StatusCode(), asText ? text : std::string(), headers,
        std::current_exception());
  }
}

template <class T>
SwaggerResponse<T> TrevaskoApiClientBase::ReadJsonResult(const platform::http::HttpResponseMessage& response,
                                                         const platform::HeaderMap& headers,
                                                         std::string_view typeName) const {
  auto result = ReadObjectResponse<T>(response, headers, typeName);
  if (!result.Object)
    throw TrevaskoApiClientException("Response was null which was not expected.", response.StatusCode(), result.Text,
                                     headers);
  return SwaggerResponse<T>(response.StatusCode(), headers, std::move(*result.Object));
}

}  // namespace Trevasko::Application::Clients::ApiClient
