#include "plugin/Utilities/ContractVersionUtility.hpp"

#include <algorithm>

#include "plugin/ErrorHandling/NotationException.hpp"
#include "plugin/SupportedContractVersions.hpp"

namespace Trevasko::CryptoProviders::Notation::Utilities {

using ErrorHandling::ErrorCodes;
using ErrorHandling::NotationException;

std::string ContractVersionUtility::CheckCompatibility(const std::string& inputJson) {
  auto dto = kContractVersionJsonMetadata.Deserialize(inputJson, kNotationDocumentReadOptions);
  if (!dto) throw NotationException("Input JSON empty.", ErrorCodes::ValidationError);
  const auto& supported = Notation::SupportedContractVersions();
  if (std::find(supported.begin(), supported.end(), dto->ContractVersion()) != supported.end())
    return dto->ContractVersion();
  throw NotationException("Contract version '" + dto->ContractVersion() + "' not supported.",
                          ErrorCodes::UnsupportedContractVersion);
}

}  // namespace Trevasko::CryptoProviders::Notation::Utilities
