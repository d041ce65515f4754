/*
 * Writes numbers and byte buffers as hexadecimal text, four bits at a time.
 */
#include "platform/text/Hex.hpp"

namespace platform::text {

void AppendUpperHex(std::string& out, unsigned long value, int digits) {
  // For 0x1F and four digits the shifts 12, 8, 4, 0 give 001F.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.push_back(kUpperHexDigits[(value >> shift) & 15]);
}

std::string HexText(const unsigned char* data, std::size_t size, std::string_view digits) {
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    text.push_back(digits[data[i] >> 4]);
    text.push_back(digits[data[i] & 15]);
  }
  return text;
}

}  // namespace platform::text
