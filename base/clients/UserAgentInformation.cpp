/*
 * Holds a product name, version and library list, all required though the list may be empty, and
 * formats them in two ways: as a User-Agent header value and as a record text. Only the header
 * value includes the operating system.
 */
#include "base/clients/UserAgentInformation.hpp"

#include "base/configuration/Utilities/EnvironmentUtility.hpp"
#include "platform/Exception.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients {

UserAgentInformation::UserAgentInformation(std::optional<std::string> productName, std::optional<std::string> productVersion,
                                           std::optional<Libraries> noteworthyAdditionalLibraries)
    : productName_(platform::ThrowIfNull(std::move(productName), "ProductName")),
      productVersion_(platform::ThrowIfNull(std::move(productVersion), "ProductVersion")),
      libraries_(platform::ThrowIfNull(std::move(noteworthyAdditionalLibraries), "NoteworthyAdditionalLibraries")) {}

std::string UserAgentInformation::CalculateUserAgentHeaderValue() const {
  // The parenthesis opened here is closed in the return statement, with or without libraries.
  // Product "Tool", version "1.2" and libraries A 1 and B 2 give "Tool/1.2 (", the system
  // description, then "; A 1;B 2)".
  std::string value = productName_ + "/" + productVersion_ + " (" + Utilities::EnvironmentUtility::GetOSVersion();
  if (!libraries_.empty()) {
    value += "; ";
    for (std::size_t i = 0; i < libraries_.size(); ++i) {
      // No space follows this separator, unlike the one before the first library.
      if (i > 0) value += ";";
      value += libraries_[i].first + " " + libraries_[i].second;
    }
  }
  return value + ")";
}

// An empty library list shows as "[]".
std::string UserAgentInformation::ToString() const {
  std::string libraries = "[";
  for (std::size_t i = 0; i < libraries_.size(); ++i) {
    if (i > 0) libraries += ", ";
    libraries += "(" + libraries_[i].first + ", " + libraries_[i].second + ")";
  }
  libraries += "]";
  return "UserAgentInformation { ProductName = " + productName_ + ", ProductVersion = " + productVersion_ +
         ", NoteworthyAdditionalLibraries = " + libraries + " }";
}

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients
