#pragma once

#include "platform/json/JsonMapping.hpp"

namespace Trevasko::Application::Clients::ApiClient {

// The algorithm family of a certificate's key.
enum class KeyAlgorithmGroup : int { Rsa = 0, Ecdsa = 1, Mldsa = 2 };

// Written as the member name; read from a member name in any letter case or a JSON number.
inline const platform::json::Enum<KeyAlgorithmGroup> kKeyAlgorithmGroupJson{
    {{KeyAlgorithmGroup::Rsa, "Rsa"}, {KeyAlgorithmGroup::Ecdsa, "Ecdsa"}, {KeyAlgorithmGroup::Mldsa, "Mldsa"}},
    platform::json::EnumText::NameAnyCase,
    "Trevasko.Application.Clients.ApiClient.KeyAlgorithmGroup"};

}  // namespace Trevasko::Application::Clients::ApiClient
