#pragma once

#include <optional>
#include <string>

#include "platform/Exception.hpp"
#include "platform/json/JsonMapping.hpp"

namespace Trevasko::CryptoProviders::Notation::Utilities {

// How the request documents are read: no comments, depth 64, and members that no record has are
// skipped whatever their value, also a string that cannot be decoded.
inline constexpr platform::json::ReadOptions kNotationDocumentReadOptions{.deferLoneSurrogates = true};

// The contract version a request names.
class ContractVersionDto {
 public:
  explicit ContractVersionDto(std::optional<std::string> contractVersion)
      : contractVersion_(platform::ThrowIfNull(std::move(contractVersion), "ContractVersion")) {}
  const std::string& ContractVersion() const { return contractVersion_; }
  bool operator==(const ContractVersionDto&) const = default;
  std::string ToString() const { return "ContractVersionDto { ContractVersion = " + contractVersion_ + " }"; }

 private:
  std::string contractVersion_;
};

inline const auto kContractVersionJsonMetadata = platform::json::Record<ContractVersionDto>(
    platform::json::Field("contractVersion", platform::json::String(), &ContractVersionDto::ContractVersion));

struct ContractVersionUtility {
  // Returns the version the request names; refuses the null document ("Input JSON empty.") and
  // any version but the supported ones.
  static std::string CheckCompatibility(const std::string& inputJson);
};

}  // namespace Trevasko::CryptoProviders::Notation::Utilities
