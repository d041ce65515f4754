#include "platform/text/Hex.hpp"

namespace platform::text {

long HexValue(std::string_view text, std::size_t at, std::size_t count) noexcept {
  if (count > 8 || at > text.size() || text.size() - at < count) return -1;
  long value = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const int digit = HexDigitValue(text[at + k]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace platform::text
