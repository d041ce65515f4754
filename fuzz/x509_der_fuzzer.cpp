// One X.509 certificate in any encoding of one certificate (DER, BER, PEM), as the channel input
// and the service's responses carry them.

#include "fuzz/FuzzSupport.hpp"
#include "platform/crypto/X509Certificate.hpp"

using platform::crypto::X509Certificate;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ExpectFailures([&] {
    const auto encoded = fuzz::Bytes(data, size);
    auto certificate = X509Certificate::FromEncoded(encoded);
    FUZZ_CHECK(certificate != nullptr);
    FUZZ_CHECK(certificate->Thumbprint().size() == 40);
    FUZZ_CHECK(!certificate->PublicKeyDer().empty());
    if (!encoded.empty() && encoded.front() == 0x30) {
      // Binary: the same certificate as FromDer reads; nothing after the certificate is accepted.
      FUZZ_CHECK(*X509Certificate::FromDer(encoded) == *certificate);
    }
    FUZZ_MUST_SUCCEED("reading the certificate's own DER", [&] {
      // The DER written is read back as itself.
      FUZZ_CHECK(*X509Certificate::FromDer(certificate->Der()) == *certificate);
      FUZZ_CHECK(X509Certificate::FromDer(certificate->Der())->Der() == certificate->Der());
    });
  });
  return 0;
}
