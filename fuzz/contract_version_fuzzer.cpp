// The contract version check that every request document goes through first.

#include <algorithm>

#include "fuzz/FuzzSupport.hpp"
#include "plugin/Program.hpp"
#include "plugin/Utilities/ContractVersionUtility.hpp"

using Trevasko::CryptoProviders::Notation::Program;
using Trevasko::CryptoProviders::Notation::Utilities::ContractVersionUtility;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ExpectFailures([&] {
    const std::string version = ContractVersionUtility::CheckCompatibility(std::string(fuzz::Text(data, size)));
    const auto& supported = Program::SupportedContractVersions();
    FUZZ_CHECK(std::find(supported.begin(), supported.end(), version) != supported.end());
  });
  return 0;
}
