#pragma once

#include "plugin/Commands/GenerateSignature/SigningResult.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature {

// Refuses a signature that cannot have been made with the key of the signing certificate (the
// first of the chain), before it is reported anywhere: an empty one, and one whose size is not
// the size of the key's signatures (RSA: the modulus; ECDSA: r||s, twice the field size). The
// signature is not verified: Notation does that. A NotationException with ERROR.
void EnsurePlausibleSignature(const SigningResult& result);

}  // namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature
