/*
 * Compares the length of a signature with the length that the leaf certificate's key produces, and
 * throws if they differ.
 */
#include "plugin/Commands/GenerateSignature/SignatureCheck.hpp"

#include <string>

#include "platform/Base64.hpp"
#include "platform/crypto/X509Certificate.hpp"
#include "plugin/ErrorHandling/NotationException.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature {

using ErrorHandling::ErrorCodes;
using ErrorHandling::NotationException;

void EnsurePlausibleSignature(const SigningResult& result) {
  const std::size_t size = result.SignatureBytes().size();
  // Tested before the chain, so an empty signature is refused even when there are no certificates.
  if (size == 0) throw NotationException("The signing service returned an empty signature.", ErrorCodes::Error);
  // Without a certificate there is no key to compare with.
  if (result.CertificateChain().empty()) return;

  const auto leaf = platform::crypto::X509Certificate::FromDer(platform::Base64Decode(result.CertificateChain().front()));
  const auto& expected = leaf->RawSignatureSize();
  // A key without a known signature size is let through. An RSA-2048 key gives 2048 / 8 = 256
  // bytes, so a signature of 384 bytes goes on to the exception.
  if (!expected || *expected == size) return;
  throw NotationException("The signing service returned a signature of " + std::to_string(size) +
                              " bytes, but the key of the signing certificate (" + leaf->PublicKeyName() +
                              ") gives signatures of " + std::to_string(*expected) + " bytes.",
                          ErrorCodes::Error);
}

}  // namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature
