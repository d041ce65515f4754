/*
 * Changes, compares and trims protocol text byte by byte, without consulting a locale.
 */
#include "platform/text/Ascii.hpp"

#include <algorithm>

namespace platform::text {

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLowerAscii(c);
  return out;
}

bool EqualsAsciiIgnoreCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many bytes of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ToLowerAscii(x) == ToLowerAscii(y); });
}

std::string_view Trim(std::string_view text, std::string_view characters) {
  const auto begin = text.find_first_not_of(characters);
  // Nothing but trimmed characters, or an empty text.
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(characters) - begin + 1);
}

}  // namespace platform::text
