/*
 * Builds, sends and judges the HTTP calls of the API clients. An operation forms its URL with
 * OperationUrl and passes it to Send, which sets the URI, lets AdjustRequest apply the scopes open
 * on the calling thread and hands the request to the HTTP client. ResponseHeaders merges the
 * headers of the answer, and a status that is no success goes to ThrowForStatus, which ends in an
 * exception.
 */
#include "service_api/TrevaskoApiClientBase.hpp"

#include <algorithm>

#include "platform/Uri.hpp"
#include "service_api/ObjectExtensions.hpp"
#include "service_api/TrevaskoApiClientSections.hpp"

namespace Trevasko::Application::Clients::ApiClient {

namespace http = platform::http;

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // An empty pattern matches at every position, so the loop below would never end.
  if (from.empty()) return;
  // The search resumes behind the inserted text, so a replacement that contains the pattern is not
  // replaced again: "a" to "ba" turns "aa" into "baba".
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

TrevaskoApiClientBase::TrevaskoApiClientBase(TrevaskoApiClientOptionsPtr options, std::string baseUrl,
                                             std::shared_ptr<http::HttpClient> httpClient, bool readResponseBodyAsText)
    : options_(platform::ThrowIfNull(std::move(options), "options")),
      httpClient_(platform::ThrowIfNull(std::move(httpClient), "httpClient")),
      readResponseBodyAsText_(readResponseBodyAsText) {
  SetBaseUrl(std::move(baseUrl));
}

void TrevaskoApiClientBase::SetBaseUrl(std::string baseUrl) {
  // An empty value stays empty, and the test also guards back(), which is undefined on an empty
  // string. OperationUrl relies on the slash, since it appends "v1/" directly.
  if (!baseUrl.empty() && baseUrl.back() != '/') baseUrl += '/';
  baseUrl_ = std::move(baseUrl);
}

void TrevaskoApiClientBase::AdjustRequest(http::HttpRequestMessage& request) const {
  if (const auto* section = TrevaskoApiClientBaseUrlSection::Current()) {
    std::string baseUrl =
        ObjectExtensions::AssertNotNull(section, std::nullopt, "TrevaskoApiClientBaseUrlSection.Current")->BaseUrl();
    // Unlike in SetBaseUrl, an empty scope URL becomes "/" here.
    if (baseUrl.empty() || baseUrl.back() != '/') baseUrl += '/';
    std::optional<std::string> uriText;
    if (request.RequestUri()) uriText = request.RequestUri()->ToString();
    else if (!request.RequestUriText().empty()) uriText = request.RequestUriText();
    std::string text = ObjectExtensions::AssertNotNull(uriText, std::nullopt, "request.RequestUri");
    // The text searched for is the options' BaseUrl, not baseUrl_. A URI that does not contain it
    // keeps its text.
    ReplaceAll(text, options_->BaseUrl, baseUrl);
    request.SetRequestUri(platform::Uri::Parse(text));
  }
  if (const auto* section = TrevaskoApiClientBearerTokenSection::Current()) {
    const auto* token =
        ObjectExtensions::AssertNotNull(section, std::nullopt, "TrevaskoApiClientBearerTokenSection.Current");
    request.Headers().Set("Authorization", "Bearer " + token->BearerToken());
  }
}

platform::HeaderMap TrevaskoApiClientBase::ResponseHeaders(const http::HttpResponseMessage& response) {
  platform::HeaderMap headers;
  for (const auto& [name, values] : response.Headers()) headers.emplace_back(name, values);
  for (const auto& [name, values] : response.Content().Headers()) {
    // A content header found in both sets overwrites in place: A=1, B=2 merged with content B=3,
    // C=4 gives A=1, B=3, C=4.
    auto it = std::find_if(headers.begin(), headers.end(), [&n = name](const auto& entry) { return entry.first == n; });
    if (it != headers.end()) it->second = values;
    else headers.emplace_back(name, values);
  }
  return headers;
}

std::string TrevaskoApiClientBase::OperationUrl(std::string_view pathBelowVersion) const {
  return baseUrl_ + "v1/" + std::string(pathBelowVersion);
}

std::unique_ptr<http::HttpResponseMessage> TrevaskoApiClientBase::Send(http::HttpRequestMessage& request,
                                                                       const std::string& url, const char* operationTag,
                                                                       std::size_t maxResponseBodySize) const {
  // The URI has to be set first, because AdjustRequest rewrites the one it finds on the request.
  request.SetRequestUri(url);
  AdjustRequest(request);
  // Has to be set before sending: the resilience categorizer looks for "IsLongRunning" in this
  // list.
  request.Options().Set(kSwaggerOperationTagsKey, std::vector<std::string>{operationTag});
  // The default bound is 16 << 20 = 16,777,216 bytes.
  request.SetMaxResponseContentBufferSize(maxResponseBodySize);
  return httpClient_->Send(request);
}

void TrevaskoApiClientBase::ThrowForStatus(const http::HttpResponseMessage& response,
                                           const platform::HeaderMap& headers) const {
  const int status = response.StatusCode();
  const char* problemMessage = status == 400   ? "Bad Request"
                               : status == 401 ? "Unauthorized"
                               : status == 403 ? "Forbidden"
                               : status == 404 ? "Not Found"
                                               : nullptr;
  if (problemMessage) {
    // This read can throw by itself: a 403 whose body is not valid JSON fails with the
    // deserialization message instead of "Forbidden", still carrying status 403.
    auto problem = ReadObjectResponse<ProblemDetails>(response, headers, "ProblemDetails");
    if (!problem.Object)
      throw TrevaskoApiClientException("Response was null which was not expected.", status, problem.Text, headers);
    throw TrevaskoApiClientProblemDetailsException(problemMessage, status, problem.Text, headers,
                                                   std::move(*problem.Object));
  }
  // Statuses such as 500 land here. The body is read as text whatever readResponseBodyAsText_
  // says.
  throw TrevaskoApiClientException(
      "The HTTP status code of the response was not expected (" + std::to_string(status) + ").", status,
      response.Content().ReadAsString(), headers);
}

}  // namespace Trevasko::Application::Clients::ApiClient
