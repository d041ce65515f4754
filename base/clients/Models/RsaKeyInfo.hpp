/*
 * Holds the exponent and modulus of an RSA public key as raw bytes, both required at construction,
 * and keeps their content out of the text form.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Exception.hpp"
#include "platform/RecordText.hpp"
#include "base/clients/Models/ByteLabels.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Models {

// The public parameters of an RSA key.
class RsaKeyInfo {
 public:
  RsaKeyInfo(std::optional<std::vector<std::uint8_t>> publicExponent, std::optional<std::vector<std::uint8_t>> modulus)
      : publicExponent_(platform::ThrowIfNull(std::move(publicExponent), "PublicExponent")),
        modulus_(platform::ThrowIfNull(std::move(modulus), "Modulus")) {}

  const std::vector<std::uint8_t>& PublicExponent() const { return publicExponent_; }
  const std::vector<std::uint8_t>& Modulus() const { return modulus_; }

  // Compares byte by byte, not by numeric value: a modulus stored as 00 C1 differs from one stored
  // as C1.
  bool operator==(const RsaKeyInfo&) const = default;
  std::string ToString() const {
    // Two different keys have the same text, so it cannot tell keys apart.
    return platform::RecordText("RsaKeyInfo", {{"PublicExponent", kBytesLabel}, {"Modulus", kBytesLabel}});
  }

 private:
  std::vector<std::uint8_t> publicExponent_;
  std::vector<std::uint8_t> modulus_;
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Models
