#pragma once

// The name of a value-parameterised test case from the case's description: its words run
// together, each with a capital first letter, and everything but letters and digits dropped
// ("proxy unreachable" gives "ProxyUnreachable").

#include <cctype>
#include <string>
#include <string_view>

namespace testsupport {

inline std::string TestNameOf(std::string_view description) {
  std::string name;
  bool wordStart = true;
  for (const char c : description) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      wordStart = true;
      continue;
    }
    name.push_back(wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
    wordStart = false;
  }
  return name;
}

}  // namespace testsupport
