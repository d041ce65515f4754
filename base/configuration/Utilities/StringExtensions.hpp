#pragma once

#include <string>

namespace Trevasko::CryptoProviders::BaseLibrary::Utilities {

struct StringExtensions {
  // The text unchanged when it ends in "/", otherwise with one "/" appended ("" gives "/").
  static std::string EnsureTrailingSlash(const std::string& str) {
    if (!str.empty() && str.back() == '/') return str;
    return str + "/";
  }
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Utilities
