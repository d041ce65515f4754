#pragma once

#include "plugin/Commands/GenerateSignature/SigningResult.hpp"
#include "plugin/Commands/KeySpec.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature {

// Refuses a signature that cannot have been made with a key of the request's key spec, before it
// is reported anywhere: an empty one, and one whose size is not the size of that key's
// signatures, whatever the chain holds. The signature is not verified: Notation does that. A
// NotationException with ERROR.
void EnsurePlausibleSignature(const SigningResult& result, KeySpec keySpec);

}  // namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature
