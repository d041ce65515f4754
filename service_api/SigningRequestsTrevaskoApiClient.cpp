/*
 * Turns each operation into a request, passes it to the base class's Send, and chooses between a
 * result and an exception by the exact status code. SignHash decodes JSON, while
 * GetX509CertificateChain hands the body on as a stream.
 */
#include "service_api/SigningRequestsTrevaskoApiClient.hpp"

#include <sstream>

#include "platform/Uri.hpp"
#include "service_api/CryptoProviderFrontendClientJsonMetadata.hpp"

namespace Trevasko::Application::Clients::ApiClient {

namespace http = platform::http;

SwaggerResponse<SigningRequestsSignHashResultApiModel> SigningRequestsTrevaskoApiClient::SignHash(
    const platform::Guid& organizationId, const SigningRequestsSignHashApiModel& body) {
  http::HttpRequestMessage request;
  auto content = std::make_unique<http::ByteArrayContent>(CryptoProviderFrontendClientJsonMetadata::Serialize(body));
  // Describes the body, so it goes on the content's headers; Accept goes on the request's.
  content->Headers().Add("Content-Type", "application/json");
  request.SetContent(std::move(content));
  request.SetMethod(http::HttpMethod::Post());
  request.Headers().Add("Accept", "application/json");

  auto response = Send(
      request, OperationUrl(platform::EscapeDataString(ConvertToString(organizationId)) + "/SigningRequests/SignHash"),
      "SigningRequests");
  // Read before the status test, because the success and failure paths both need the headers.
  const auto headers = ResponseHeaders(*response);
  if (response->StatusCode() == 201)
    return ReadJsonResult<SigningRequestsSignHashResultApiModel>(*response, headers,
                                                                 "SigningRequestsSignHashResultApiModel");
  // Must not return: no return statement follows for the other statuses, and even a 200 ends here.
  ThrowForStatus(*response, headers);
}

FileResponse SigningRequestsTrevaskoApiClient::GetX509CertificateChain(const platform::Guid& organizationId,
                                                                       const platform::Guid& signingRequestId) {
  http::HttpRequestMessage request;
  request.SetMethod(http::HttpMethod::Get());
  request.Headers().Add("Accept", "application/x-pkcs7-certificates");

  // The last argument limits the body to 64 << 20 = 67,108,864 bytes.
  auto response = Send(request,
                       OperationUrl(platform::EscapeDataString(ConvertToString(organizationId)) + "/SigningRequests/" +
                                    platform::EscapeDataString(ConvertToString(signingRequestId)) + "/X509Certificate/Chain"),
                       "SigningRequests", kMaxCertificateChainBodySize);
  auto headers = ResponseHeaders(*response);
  const int status = response->StatusCode();
  if (status == 200 || status == 206) {
    const auto body = response->Content().ReadAsBytes();
    // The stream owns a copy of the bytes, so reading it does not depend on the response.
    auto stream = std::make_unique<std::istringstream>(std::string(body.begin(), body.end()));
    // Status and headers were taken out earlier, since the response is given away here. The null
    // client means there is none to release.
    return FileResponse(status, std::move(headers), std::move(stream), nullptr, std::move(response));
  }
  ThrowForStatus(*response, headers);
}

}  // namespace Trevasko::Application::Clients::ApiClient
