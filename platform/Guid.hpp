#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A 128-bit identifier. Text form: 36 lower-case characters, 8-4-4-4-12 with hyphens.
class Guid {
 public:
  Guid() = default;  // all zero
  explicit Guid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  // Lenient forms: 32 digits; 8-4-4-4-12 with hyphens, optionally in braces or parentheses;
  // the braced list of hexadecimal fields; white space around ignored. Throws FormatException.
  static Guid Parse(std::string_view text);
  static std::optional<Guid> TryParse(std::string_view text);
  // Exactly 36 characters, 8-4-4-4-12 with hyphens, either letter case. Throws FormatException.
  static Guid ParseExact(std::string_view text);

  std::string ToString() const;
  const std::array<std::uint8_t, 16>& Bytes() const { return bytes_; }
  bool operator==(const Guid&) const = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace platform
