/*
 * Pairs the key id with the key spec found for it and defines how the pair is written as JSON.
 * Both describers return this type.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/Exception.hpp"
#include "platform/RecordText.hpp"
#include "platform/json/JsonMapping.hpp"
#include "plugin/Commands/KeySpec.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::DescribeKey {

// The "describe-key" response.
class DescribeKeyCommandOutputDto {
 public:
  // Only the key id needs a null check, since the key spec is a plain value that cannot be absent.
  DescribeKeyCommandOutputDto(std::optional<std::string> keyId, Commands::KeySpec keySpec)
      : keyId_(platform::ThrowIfNull(std::move(keyId), "KeyId")), keySpec_(keySpec) {}

  const std::string& KeyId() const { return keyId_; }
  // The accessor hides the type of the same name inside the class, hence the Commands:: qualifier
  // wherever the type is meant.
  Commands::KeySpec KeySpec() const { return keySpec_; }

  bool operator==(const DescribeKeyCommandOutputDto&) const = default;
  std::string ToString() const {
    return platform::RecordText("DescribeKeyCommandOutputDto",
                                {{"KeyId", keyId_}, {"KeySpec", kKeySpecNames.Text(keySpec_)}});
  }

 private:
  std::string keyId_;
  Commands::KeySpec keySpec_;
};

inline const auto kDescribeKeyCommandOutputJsonMetadata = platform::json::Record<DescribeKeyCommandOutputDto>(
    platform::json::Field("keyId", platform::json::String(), &DescribeKeyCommandOutputDto::KeyId),
    platform::json::Field("keySpec", kKeySpecJson, &DescribeKeyCommandOutputDto::KeySpec));

}  // namespace Trevasko::CryptoProviders::Notation::Commands::DescribeKey
