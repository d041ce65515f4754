// The service API's signing-policy list, as the frontend client reads it and maps each policy to
// the certificate model (key type, key parameters, Base64 certificate and key bytes).

#include "base/clients/Frontend/CryptoProviderFrontendClient.hpp"
#include "fuzz/RecordRoundTrip.hpp"
#include "service_api/CryptoProviderFrontendClientJsonMetadata.hpp"

using namespace Trevasko::Application::Clients::ApiClient;
using Trevasko::CryptoProviders::BaseLibrary::Clients::Frontend::CryptoProviderFrontendClient;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ExpectFailures([&] {
    const auto policies = CryptoProviderFrontendClientJsonMetadata::Deserialize<MySigningPoliciesGetApiModel>(
        fuzz::Text(data, size));
    if (!policies) return;
    fuzz::CheckRecordRoundTrip(TransferTypeJson<MySigningPoliciesGetApiModel>::Mapping(), *policies);
    if (!policies->SigningPolicies) return;
    for (const auto& policy : *policies->SigningPolicies)
      fuzz::ExpectFailures([&] { (void)CryptoProviderFrontendClient::MapSigningPolicy(policy).ToString(); });
  });
  return 0;
}
