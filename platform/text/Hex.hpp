#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text {

inline constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";
inline constexpr std::string_view kLowerHexDigits = "0123456789abcdef";

namespace detail {
constexpr std::array<signed char, 256> HexDigitValues() {
  std::array<signed char, 256> values{};
  for (auto& value : values) value = -1;
  for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<signed char>(i);
  for (int i = 0; i < 6; ++i) values['a' + i] = values['A' + i] = static_cast<signed char>(10 + i);
  return values;
}
inline constexpr std::array<signed char, 256> kHexDigitValues = HexDigitValues();
}  // namespace detail

// The value of one hexadecimal digit of either letter case, or -1.
constexpr int HexDigitValue(char c) noexcept { return detail::kHexDigitValues[static_cast<unsigned char>(c)]; }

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

// The bytes as hexadecimal text, two digits a byte, the high one first, with `digits` (one of
// the two alphabets above) giving the letter case.
std::string HexText(const unsigned char* data, std::size_t size, std::string_view digits = kUpperHexDigits);

}  // namespace platform::text
