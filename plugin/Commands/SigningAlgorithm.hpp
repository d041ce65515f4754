#pragma once

#include <cstdint>

#include "platform/json/JsonMapping.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands {

// The signing algorithms that a "generate-signature" response reports.
enum class SigningAlgorithm : std::int32_t {
  RsaSsaPssSha256 = 0,
  RsaSsaPssSha384 = 1,
  RsaSsaPssSha512 = 2,
  EcdsaSha256 = 3,
  EcdsaSha384 = 4,
  EcdsaSha512 = 5,
};

// The contract's written forms; numbers are read without a range test.
inline const platform::json::Enum<SigningAlgorithm> kSigningAlgorithmJson{
    {{SigningAlgorithm::RsaSsaPssSha256, "RSASSA-PSS-SHA-256"},
     {SigningAlgorithm::RsaSsaPssSha384, "RSASSA-PSS-SHA-384"},
     {SigningAlgorithm::RsaSsaPssSha512, "RSASSA-PSS-SHA-512"},
     {SigningAlgorithm::EcdsaSha256, "ECDSA-SHA-256"},
     {SigningAlgorithm::EcdsaSha384, "ECDSA-SHA-384"},
     {SigningAlgorithm::EcdsaSha512, "ECDSA-SHA-512"}},
    platform::json::EnumText::WrittenForm,
    "Trevasko.CryptoProviders.Notation.Commands.SigningAlgorithm"};

// The member names, for the record text forms.
inline const platform::json::Enum<SigningAlgorithm> kSigningAlgorithmNames{
    {{SigningAlgorithm::RsaSsaPssSha256, "RsaSsaPssSha256"},
     {SigningAlgorithm::RsaSsaPssSha384, "RsaSsaPssSha384"},
     {SigningAlgorithm::RsaSsaPssSha512, "RsaSsaPssSha512"},
     {SigningAlgorithm::EcdsaSha256, "EcdsaSha256"},
     {SigningAlgorithm::EcdsaSha384, "EcdsaSha384"},
     {SigningAlgorithm::EcdsaSha512, "EcdsaSha512"}},
    platform::json::EnumText::Name,
    "Trevasko.CryptoProviders.Notation.Commands.SigningAlgorithm"};

}  // namespace Trevasko::CryptoProviders::Notation::Commands
