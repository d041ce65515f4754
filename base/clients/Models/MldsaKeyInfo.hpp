#pragma once

#include <string>

#include "platform/RecordText.hpp"
#include "platform/json/JsonMapping.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Models {

// The ML-DSA parameter sets of FIPS 204.
enum class MldsaParameterSet : int { Mldsa44 = 0, Mldsa65 = 1, Mldsa87 = 2 };

// The member names (the number for a value that is no member).
inline const platform::json::Enum<MldsaParameterSet> kMldsaParameterSetNames{
    {{MldsaParameterSet::Mldsa44, "Mldsa44"}, {MldsaParameterSet::Mldsa65, "Mldsa65"}, {MldsaParameterSet::Mldsa87, "Mldsa87"}},
    platform::json::EnumText::Name,
    "Trevasko.CryptoProviders.BaseLibrary.Models.MldsaParameterSet"};

// The parameter set of an ML-DSA key.
class MldsaKeyInfo {
 public:
  explicit MldsaKeyInfo(MldsaParameterSet parameterSet) : parameterSet_(parameterSet) {}

  MldsaParameterSet ParameterSet() const { return parameterSet_; }

  bool operator==(const MldsaKeyInfo&) const = default;
  std::string ToString() const {
    return platform::RecordText("MldsaKeyInfo", {{"ParameterSet", kMldsaParameterSetNames.Text(parameterSet_)}});
  }

 private:
  MldsaParameterSet parameterSet_;
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Models
