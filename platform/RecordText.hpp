#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// The text form of an immutable record: "Name { A = x, B = y }" ("Name { }" without members).
inline std::string RecordText(std::string_view typeName,
                              std::initializer_list<std::pair<std::string_view, std::string>> members) {
  std::string out(typeName);
  out += " { ";
  bool first = true;
  for (const auto& [name, value] : members) {
    if (!first) out += ", ";
    first = false;
    out.append(name).append(" = ").append(value);
  }
  out += first ? "}" : " }";
  return out;
}

}  // namespace platform
