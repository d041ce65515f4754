/*
 * Turns a key's algorithm group, size in bits and curve OID into the contract's key spec: RSA by a
 * switch on the size, ECDSA by a scan of a small curve table. A key that finds no match ends in a
 * NotationException with ValidationError whose text names the refused values, so no fallback spec
 * is returned.
 */
#include "plugin/Commands/KeySpecFactory.hpp"

#include <string_view>

#include "plugin/ErrorHandling/NotationException.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands {

namespace {

using Application::Clients::ApiClient::KeyAlgorithmGroup;
using ErrorHandling::ErrorCodes;
using ErrorHandling::NotationException;

// A row applies only when size and OID both match: 256 bits with OID 1.3.132.0.34 finds nothing
// and is refused.
struct CurveRow {
  std::int32_t keySizeInBits;
  std::string_view curveOid;
  KeySpec keySpec;
};

// NIST P-256, P-384 and P-521.
constexpr CurveRow kCurves[] = {
    {256, "1.2.840.10045.3.1.7", KeySpec::Ec256},
    {384, "1.3.132.0.34", KeySpec::Ec384},
    {521, "1.3.132.0.35", KeySpec::Ec521},
};

}  // namespace

KeySpec KeySpecFactory::Create(KeyAlgorithmGroup keyAlgorithmGroup, std::int32_t keySizeInBits,
                               const std::optional<std::string>& curveOid) {
  switch (keyAlgorithmGroup) {
    case KeyAlgorithmGroup::Rsa:
      switch (keySizeInBits) {
        case 2048: return KeySpec::Rsa2048;
        case 3072: return KeySpec::Rsa3072;
        case 4096: return KeySpec::Rsa4096;
        default:
          throw NotationException("Notation doesn't support RSA key size '" + std::to_string(keySizeInBits) + "'.",
                                  ErrorCodes::ValidationError);
      }
    case KeyAlgorithmGroup::Ecdsa:
      // An ECDSA key without a curve OID skips the table and is refused, even at a size that the
      // table lists.
      if (curveOid) {
        for (const auto& row : kCurves)
          if (row.keySizeInBits == keySizeInBits && row.curveOid == *curveOid) return row.keySpec;
      }
      throw NotationException("Notation doesn't support EC key size '" + std::to_string(keySizeInBits) +
                                  "' with curve '" + curveOid.value_or("") + "'.",
                              ErrorCodes::ValidationError);
    case KeyAlgorithmGroup::Mldsa:
      throw NotationException("Notation doesn't support ML-DSA yet.", ErrorCodes::ValidationError);
  }
  // Reached by a group that no case above names; the message shows its number.
  throw NotationException(
      "Notation doesn't support key type '" + std::to_string(static_cast<std::int32_t>(keyAlgorithmGroup)) + "'.",
      ErrorCodes::ValidationError);
}

}  // namespace Trevasko::CryptoProviders::Notation::Commands
