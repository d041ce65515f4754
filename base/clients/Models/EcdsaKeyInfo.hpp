#pragma once

#include <optional>
#include <string>

#include "platform/Exception.hpp"
#include "platform/RecordText.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Models {

// The named curve of an ECDSA key, as a dotted object identifier ("1.2.840.10045.3.1.7").
class EcdsaKeyInfo {
 public:
  explicit EcdsaKeyInfo(std::optional<std::string> curveOid)
      : curveOid_(platform::ThrowIfNull(std::move(curveOid), "CurveOid")) {}

  const std::string& CurveOid() const { return curveOid_; }

  bool operator==(const EcdsaKeyInfo&) const = default;
  std::string ToString() const { return platform::RecordText("EcdsaKeyInfo", {{"CurveOid", curveOid_}}); }

 private:
  std::string curveOid_;
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Models
