// The sign service's answer to a hash-signing request in backend mode: the signature document
// on 200, a problem document (or anything else) on the error statuses. The first input byte
// picks the status, the second the Content-Type and the repetition of the body
// (fuzz::TakeShape), the rest is the body; the request goes through the real backend client.

#include "base/clients/Backend/CryptoProviderBackendClient.hpp"
#include "fuzz/CannedResponseHandler.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Backend;

namespace {
const int kStatuses[] = {200, 200, 200, 400, 401, 403, 404, 409, 429, 500, 502, 503, 504};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto handler = std::make_shared<fuzz::CannedResponseHandler>();
  static CryptoProviderBackendClient client(std::make_shared<platform::http::HttpClient>(handler));
  static const SignServiceConnectionInfo connection(std::string("https://sign.example/api/"), std::string("signer"),
                                                    std::string("fuzz-password"));

  const int status = fuzz::TakeStatus(kStatuses, data, size);
  fuzz::CannedShape shape = fuzz::TakeShape(data, size);
  handler->SetResponse(status, std::string(fuzz::Text(data, size)), std::move(shape));
  const std::vector<std::uint8_t> hash(32, 0xAB);
  fuzz::ExpectFailures([&] {
    const BackendSignature signature =
        client.SignHash(connection, platform::Guid{}, hash, SignServiceSignatureAlgorithm::RsaPss, SignServiceHashAlgorithm::Sha256);
    FUZZ_CHECK(status == 200);
    (void)signature;
  });
  return 0;
}
