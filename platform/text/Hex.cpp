#include "platform/text/Hex.hpp"

namespace platform::text {

void AppendUpperHex(std::string& out, unsigned long value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.push_back(kUpperHexDigits[(value >> shift) & 15]);
}

}  // namespace platform::text
