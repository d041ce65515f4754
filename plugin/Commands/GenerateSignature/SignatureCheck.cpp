#include "plugin/Commands/GenerateSignature/SignatureCheck.hpp"

#include <cstddef>
#include <optional>
#include <string>

#include "plugin/ErrorHandling/NotationException.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature {

using ErrorHandling::ErrorCodes;
using ErrorHandling::NotationException;

namespace {

// The size in bytes of a raw signature made with a key of the key spec (RSA: the modulus; ECDSA:
// r||s, twice the size of the group order); none for a value that is no key spec.
std::optional<std::size_t> RawSignatureSize(KeySpec keySpec) {
  switch (keySpec) {
    case KeySpec::Rsa2048: return 256;
    case KeySpec::Rsa3072: return 384;
    case KeySpec::Rsa4096: return 512;
    case KeySpec::Ec256: return 64;
    case KeySpec::Ec384: return 96;
    case KeySpec::Ec521: return 132;
  }
  return std::nullopt;
}

}  // namespace

void EnsurePlausibleSignature(const SigningResult& result, KeySpec keySpec) {
  const std::size_t size = result.SignatureBytes().size();
  if (size == 0) throw NotationException("The signing service returned an empty signature.", ErrorCodes::Error);
  const std::optional<std::size_t> expected = RawSignatureSize(keySpec);
  if (!expected || *expected == size) return;
  throw NotationException("The signing service returned a signature of " + std::to_string(size) + " bytes, but the key spec " +
                              kKeySpecJson.Text(keySpec) + " gives signatures of " + std::to_string(*expected) + " bytes.",
                          ErrorCodes::Error);
}

}  // namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature
