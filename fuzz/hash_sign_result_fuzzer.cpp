// The service API's answer to a hash-signing request in frontend mode: the signing result on
// 201, problem documents on 400/401/403/404, anything on the others. The first input byte picks
// the status, the second the Content-Type and the repetition of the body (fuzz::TakeShape), the
// rest is the body; the request goes through the real SigningRequests client.

#include "fuzz/CannedResponseHandler.hpp"
#include "fuzz/RecordRoundTrip.hpp"
#include "service_api/SigningRequestsTrevaskoApiClient.hpp"

using namespace Trevasko::Application::Clients::ApiClient;

namespace {
const int kStatuses[] = {201, 201, 201, 200, 400, 401, 403, 404, 500};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto handler = std::make_shared<fuzz::CannedResponseHandler>();
  static const auto options = std::make_shared<TrevaskoApiClientOptions>();
  static SigningRequestsTrevaskoApiClient textClient(options, options->BaseUrl,
                                                     std::make_shared<platform::http::HttpClient>(handler), true);
  static SigningRequestsTrevaskoApiClient streamClient(options, options->BaseUrl,
                                                       std::make_shared<platform::http::HttpClient>(handler), false);

  const int status = fuzz::TakeStatus(kStatuses, data, size);
  fuzz::CannedShape shape = fuzz::TakeShape(data, size);
  handler->SetResponse(status, std::string(fuzz::Text(data, size)), std::move(shape));
  SigningRequestsSignHashApiModel body;
  body.ProjectSlug = "my-project";
  body.SigningPolicySlug = "release-policy";
  body.HashSigningData->Hash = std::vector<std::uint8_t>(32, 0xAB);
  for (SigningRequestsTrevaskoApiClient* client : {&textClient, &streamClient}) {
    fuzz::ExpectFailures([&] {
      const auto response = client->SignHash(platform::Guid{}, body);
      FUZZ_CHECK(status == 201);
      fuzz::CheckRecordRoundTrip(TransferTypeJson<SigningRequestsSignHashResultApiModel>::Mapping(), response.Result());
    });
  }
  return 0;
}
