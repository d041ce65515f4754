/*
 * Defines the request as a value that cannot be changed through its interface, together with the
 * mapping that ties its JSON names to its accessors. The constructor is where required fields are
 * enforced, so an instance that exists has a contract version, a key id and a payload. The mapping
 * lists its fields in the order of the constructor's parameters. A new field therefore touches the
 * constructor, an accessor, the mapping and ToString.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/Exception.hpp"
#include "platform/RecordText.hpp"
#include "platform/json/JsonMapping.hpp"
#include "plugin/Commands/HashAlgorithm.hpp"
#include "plugin/Commands/KeySpec.hpp"
#include "plugin/Commands/PluginConfig.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature {

// The "generate-signature" request. A missing keySpec or hashAlgorithm reads as value 0
// ("RSA-2048", "SHA-256").
class GenerateSignatureCommandInputDto {
 public:
  // The strings arrive as optionals so that a missing field can be told from an empty one: a
  // missing one is refused under its name. Only pluginConfig may be absent and is stored
  // unchecked.
  GenerateSignatureCommandInputDto(std::optional<std::string> contractVersion, std::optional<std::string> keyId,
                                   std::optional<PluginConfigEntries> pluginConfig, Commands::KeySpec keySpec,
                                   Commands::HashAlgorithm hashAlgorithm, std::optional<std::string> payload)
      : contractVersion_(platform::ThrowIfNull(std::move(contractVersion), "ContractVersion")),
        keyId_(platform::ThrowIfNull(std::move(keyId), "KeyId")),
        pluginConfig_(std::move(pluginConfig)),
        keySpec_(keySpec),
        hashAlgorithm_(hashAlgorithm),
        payload_(platform::ThrowIfNull(std::move(payload), "Payload")) {}

  const std::string& ContractVersion() const { return contractVersion_; }
  const std::string& KeyId() const { return keyId_; }
  // An empty optional means that the request had no plugin config, which is distinct from a config
  // without entries.
  const std::optional<PluginConfigEntries>& PluginConfig() const { return pluginConfig_; }
  // The return type needs its Commands:: prefix because inside this class the plain name means the
  // accessor.
  Commands::KeySpec KeySpec() const { return keySpec_; }
  Commands::HashAlgorithm HashAlgorithm() const { return hashAlgorithm_; }
  // Standard Base64 of the bytes to be signed.
  const std::string& Payload() const { return payload_; }

  // Compares all six members, so two requests that differ only in their plugin config are unequal.
  bool operator==(const GenerateSignatureCommandInputDto&) const = default;
  // Shows a label in place of the plugin config entries, and empty text if there is no config. The
  // payload appears in full, so the text grows with it.
  std::string ToString() const {
    return platform::RecordText("GenerateSignatureCommandInputDto",
                                {{"ContractVersion", contractVersion_},
                                 {"KeyId", keyId_},
                                 {"PluginConfig", pluginConfig_ ? kPluginConfigLabel : ""},
                                 {"KeySpec", kKeySpecNames.Text(keySpec_)},
                                 {"HashAlgorithm", kHashAlgorithmNames.Text(hashAlgorithm_)},
                                 {"Payload", payload_}});
  }

 private:
  std::string contractVersion_;
  std::string keyId_;
  std::optional<PluginConfigEntries> pluginConfig_;
  Commands::KeySpec keySpec_;
  Commands::HashAlgorithm hashAlgorithm_;
  std::string payload_;
};

// The quoted names are the wire format of the request, so renaming one changes what callers must
// send. The two enumerations go through their own converters.
inline const auto kGenerateSignatureCommandInputJsonMetadata = platform::json::Record<GenerateSignatureCommandInputDto>(
    platform::json::Field("contractVersion", platform::json::String(), &GenerateSignatureCommandInputDto::ContractVersion),
    platform::json::Field("keyId", platform::json::String(), &GenerateSignatureCommandInputDto::KeyId),
    platform::json::Field("pluginConfig", platform::json::StringMap(), &GenerateSignatureCommandInputDto::PluginConfig),
    platform::json::Field("keySpec", kKeySpecJson, &GenerateSignatureCommandInputDto::KeySpec),
    platform::json::Field("hashAlgorithm", kHashAlgorithmJson, &GenerateSignatureCommandInputDto::HashAlgorithm),
    platform::json::Field("payload", platform::json::String(), &GenerateSignatureCommandInputDto::Payload));

}  // namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature
