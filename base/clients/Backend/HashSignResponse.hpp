#pragma once

#include <optional>
#include <string>

#include "platform/Exception.hpp"
#include "platform/json/JsonMapping.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Backend {

// The sign service's success answer: the signature in standard Base64.
class HashSignResponse {
 public:
  explicit HashSignResponse(std::optional<std::string> signature)
      : signature_(platform::ThrowIfNull(std::move(signature), "Signature")) {}
  const std::string& Signature() const { return signature_; }
  bool operator==(const HashSignResponse&) const = default;

 private:
  std::string signature_;
};

// The member name as declared, matched exactly; other members of the answer are ignored.
struct SignServiceResponseJsonMetadata {
  static inline const auto HashSignResponse = platform::json::Record<Backend::HashSignResponse>(
      platform::json::Field("Signature", platform::json::String(), &Backend::HashSignResponse::Signature));
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Backend
