#pragma once

#include <cstdint>

#include "platform/json/JsonMapping.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands {

// The key types of the Notation plugin contract; the RSA specs are 0 to 2, the EC specs 3 to 5.
enum class KeySpec : std::int32_t { Rsa2048 = 0, Rsa3072 = 1, Rsa4096 = 2, Ec256 = 3, Ec384 = 4, Ec521 = 5 };

// The contract's written forms; numbers are read without a range test.
inline const platform::json::Enum<KeySpec> kKeySpecJson{
    {{KeySpec::Rsa2048, "RSA-2048"},
     {KeySpec::Rsa3072, "RSA-3072"},
     {KeySpec::Rsa4096, "RSA-4096"},
     {KeySpec::Ec256, "EC-256"},
     {KeySpec::Ec384, "EC-384"},
     {KeySpec::Ec521, "EC-521"}},
    platform::json::EnumText::WrittenForm,
    "Trevasko.CryptoProviders.Notation.Commands.KeySpec"};

// The member names, for the record text forms.
inline const platform::json::Enum<KeySpec> kKeySpecNames{
    {{KeySpec::Rsa2048, "Rsa2048"},
     {KeySpec::Rsa3072, "Rsa3072"},
     {KeySpec::Rsa4096, "Rsa4096"},
     {KeySpec::Ec256, "Ec256"},
     {KeySpec::Ec384, "Ec384"},
     {KeySpec::Ec521, "Ec521"}},
    platform::json::EnumText::Name,
    "Trevasko.CryptoProviders.Notation.Commands.KeySpec"};

}  // namespace Trevasko::CryptoProviders::Notation::Commands
