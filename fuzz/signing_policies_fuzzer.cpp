// The service API's signing-policy list, as the frontend client reads it.

#include "fuzz/RecordRoundTrip.hpp"
#include "service_api/CryptoProviderFrontendClientJsonMetadata.hpp"

using namespace Trevasko::Application::Clients::ApiClient;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ExpectFailures([&] {
    const auto policies = CryptoProviderFrontendClientJsonMetadata::Deserialize<MySigningPoliciesGetApiModel>(
        fuzz::Text(data, size));
    if (!policies) return;
    fuzz::CheckRecordRoundTrip(TransferTypeJson<MySigningPoliciesGetApiModel>::Mapping(), *policies);
  });
  return 0;
}
