#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text {

inline constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";
inline constexpr std::string_view kLowerHexDigits = "0123456789abcdef";

// The value of one hexadecimal digit of either letter case, or -1.
constexpr int HexDigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the `count` (at most 8) hexadecimal digits of `text` at `at`, or -1 when the text
// ends before them or one of them is no digit.
constexpr long HexValue(std::string_view text, std::size_t at, std::size_t count) noexcept {
  if (count > 8 || at > text.size() || text.size() - at < count) return -1;
  long value = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const int digit = HexDigitValue(text[at + k]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Appends the last `digits` hexadecimal digits of `value` in upper case, the highest first.
void AppendUpperHex(std::string& out, unsigned long value, int digits);

}  // namespace platform::text
