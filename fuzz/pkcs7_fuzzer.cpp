// DER PKCS #7 certificate bundles, as the service's certificate-chain download returns them.

#include "fuzz/FuzzSupport.hpp"
#include "platform/crypto/X509Certificate.hpp"

using platform::crypto::X509Certificate;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ExpectFailures([&] {
    const auto certificates = platform::crypto::ReadPkcs7Certificates(fuzz::Bytes(data, size));
    for (const auto& certificate : certificates) {
      FUZZ_CHECK(certificate != nullptr);
      FUZZ_MUST_SUCCEED("reading a bundled certificate's DER", [&] {
        FUZZ_CHECK(*X509Certificate::FromDer(certificate->Der()) == *certificate);
      });
    }
  });
  return 0;
}
