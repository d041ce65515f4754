// DER PKCS #7 certificate bundles, as the service's certificate-chain download returns them:
// the bundle reader itself and the frontend client's reading of the downloaded stream.

#include <sstream>

#include "base/clients/Frontend/CryptoProviderFrontendClient.hpp"
#include "fuzz/FuzzSupport.hpp"
#include "platform/crypto/X509Certificate.hpp"

using platform::crypto::X509Certificate;
using Trevasko::CryptoProviders::BaseLibrary::Clients::Frontend::CryptoProviderFrontendClient;

// Reads the same input twice, directly as a bundle and through the frontend client's stream
// loader, then compares the results.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::shared_ptr<const X509Certificate>> certificates;
  bool read = false;
  // read turns true only once the whole bundle has parsed, so a failure in the reader leaves it
  // false and certificates empty.
  fuzz::ExpectFailures([&] {
    certificates = platform::crypto::ReadPkcs7Certificates(fuzz::Bytes(data, size));
    read = true;
    for (const auto& certificate : certificates) {
      FUZZ_CHECK(certificate != nullptr);
      FUZZ_MUST_SUCCEED("reading a bundled certificate's DER", [&] {
        // Both sides are dereferenced so that the certificates are compared, not their pointers.
        FUZZ_CHECK(*X509Certificate::FromDer(certificate->Der()) == *certificate);
      });
    }
  });
  fuzz::ExpectFailures([&] {
    std::istringstream stream(std::string(fuzz::Text(data, size)));
    const auto chain = CryptoProviderFrontendClient::LoadCertificateChain(stream);
    // The check runs one way: what the client accepts the reader must have accepted too, but the
    // client may reject more.
    FUZZ_CHECK(read);
    FUZZ_CHECK(chain.size() == certificates.size());
    for (std::size_t i = 0; i < chain.size(); ++i) FUZZ_CHECK(*chain[i] == *certificates[i]);
  });
  return 0;
}
