#pragma once

#include <cstddef>
#include <optional>

#include "plugin/Commands/GenerateSignature/SigningResult.hpp"
#include "plugin/Commands/KeySpec.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature {

// The size in bytes of a raw signature made with a key of the key spec (RSA: the modulus; ECDSA:
// r||s, twice the size of the group order); none for a value that is no key spec.
std::optional<std::size_t> RawSignatureSize(KeySpec keySpec);

// Refuses a signature that cannot have been made with a key of the request's key spec, before it
// is reported anywhere: an empty one, and one whose size is not the size of that key's
// signatures, whatever the chain holds. The signature is not verified: Notation does that. A
// NotationException with ERROR.
void EnsurePlausibleSignature(const SigningResult& result, KeySpec keySpec);

}  // namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature
