// The service API's problem documents, read from failed responses and shown in log lines.

#include "fuzz/RecordRoundTrip.hpp"
#include "service_api/CryptoProviderFrontendClientJsonMetadata.hpp"

using namespace Trevasko::Application::Clients::ApiClient;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ExpectFailures([&] {
    const auto problem = CryptoProviderFrontendClientJsonMetadata::Deserialize<ProblemDetails>(fuzz::Text(data, size));
    if (!problem) return;
    (void)CryptoProviderFrontendClientJsonMetadata::ProblemDetails(*problem);
    fuzz::CheckRecordRoundTrip(TransferTypeJson<ProblemDetails>::Mapping(), *problem);
  });
  return 0;
}
