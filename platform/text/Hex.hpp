#pragma once

#include <cstddef>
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
long HexValue(std::string_view text, std::size_t at, std::size_t count) noexcept;

}  // namespace platform::text
