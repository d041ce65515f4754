/*
 * Fetches an organization's signing policies with a GET request: it builds the address, sends it
 * and turns the answer into a typed result or an exception.
 */
#include "service_api/CryptokiTrevaskoApiClient.hpp"

#include "platform/Uri.hpp"

namespace Trevasko::Application::Clients::ApiClient {

namespace http = platform::http;

SwaggerResponse<MySigningPoliciesGetApiModel> CryptokiTrevaskoApiClient::MySigningPolicies(
    const platform::Guid& organizationId, const std::optional<std::string>& projectSlug,
    const std::optional<std::string>& signingPolicySlug, std::optional<IncludeGpgKeys> includeGpgKeys) {
  http::HttpRequestMessage request;
  request.SetMethod(http::HttpMethod::Get());
  request.Headers().Add("Accept", "application/json");

  std::string url = OperationUrl(platform::EscapeDataString(ConvertToString(organizationId)) + "/Cryptoki/MySigningPolicies");
  url += '?';
  // Each parameter that is present adds an escaped name=value pair ending in '&'; an absent one
  // adds nothing.
  auto appendQuery = [&url](std::string_view name, const auto& value) {
    if (value) url += platform::EscapeDataString(name) + "=" + platform::EscapeDataString(ConvertToString(*value)) + "&";
  };
  appendQuery("projectSlug", projectSlug);
  appendQuery("signingPolicySlug", signingPolicySlug);
  appendQuery("includeGpgKeys", includeGpgKeys);
  // Drops the last separator: "?projectSlug=a&" loses its '&', and with no parameters the bare '?'
  // goes.
  url.pop_back();

  auto response = Send(request, url, "Cryptoki");
  const auto headers = ResponseHeaders(*response);
  // Only 200 is read as a result; other success codes go to ThrowForStatus too.
  if (response->StatusCode() == 200)
    return ReadJsonResult<MySigningPoliciesGetApiModel>(*response, headers, "MySigningPoliciesGetApiModel");
  ThrowForStatus(*response, headers);
}

}  // namespace Trevasko::Application::Clients::ApiClient
