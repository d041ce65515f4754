#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Trevasko::CryptoProviders::BaseLibrary::Clients {

// The product that the program announces in its User-Agent header.
class UserAgentInformation {
 public:
  using Libraries = std::vector<std::pair<std::string, std::string>>;

  UserAgentInformation(std::optional<std::string> productName, std::optional<std::string> productVersion,
                       std::optional<Libraries> noteworthyAdditionalLibraries);

  const std::string& ProductName() const { return productName_; }
  const std::string& ProductVersion() const { return productVersion_; }
  const Libraries& NoteworthyAdditionalLibraries() const { return libraries_; }

  // "name/version (os description[; lib 1;lib 2])"; the operating system is looked up anew at
  // every call.
  std::string CalculateUserAgentHeaderValue() const;

  bool operator==(const UserAgentInformation&) const = default;
  std::string ToString() const;

 private:
  std::string productName_;
  std::string productVersion_;
  Libraries libraries_;
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients
