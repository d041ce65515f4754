// One DER X.509 certificate, as the channel input and the service's responses carry them.

#include "fuzz/FuzzSupport.hpp"
#include "platform/crypto/X509Certificate.hpp"

using platform::crypto::X509Certificate;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ExpectFailures([&] {
    const auto der = fuzz::Bytes(data, size);
    auto certificate = X509Certificate::FromDer(der);
    FUZZ_CHECK(certificate != nullptr);
    FUZZ_CHECK(certificate->Der() == der);  // nothing after the certificate is accepted
    FUZZ_CHECK(certificate->Thumbprint().size() == 40);
    FUZZ_CHECK(!certificate->PublicKeyDer().empty());
    FUZZ_MUST_SUCCEED("reading the certificate's own DER", [&] {
      FUZZ_CHECK(*X509Certificate::FromDer(certificate->Der()) == *certificate);
    });
  });
  return 0;
}
