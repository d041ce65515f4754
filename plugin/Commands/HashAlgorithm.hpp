#pragma once

#include <cstdint>

#include "platform/json/JsonMapping.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands {

// The digests of the Notation plugin contract.
enum class HashAlgorithm : std::int32_t { Sha256 = 0, Sha384 = 1, Sha512 = 2 };

// The contract's written forms; numbers are read without a range test.
inline const platform::json::Enum<HashAlgorithm> kHashAlgorithmJson{
    {{HashAlgorithm::Sha256, "SHA-256"}, {HashAlgorithm::Sha384, "SHA-384"}, {HashAlgorithm::Sha512, "SHA-512"}},
    platform::json::EnumText::WrittenForm,
    "Trevasko.CryptoProviders.Notation.Commands.HashAlgorithm"};

// The member names, for the record text forms.
inline const platform::json::Enum<HashAlgorithm> kHashAlgorithmNames{
    {{HashAlgorithm::Sha256, "Sha256"}, {HashAlgorithm::Sha384, "Sha384"}, {HashAlgorithm::Sha512, "Sha512"}},
    platform::json::EnumText::Name,
    "Trevasko.CryptoProviders.Notation.Commands.HashAlgorithm"};

}  // namespace Trevasko::CryptoProviders::Notation::Commands
