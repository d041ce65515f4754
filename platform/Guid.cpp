/*
 * Converts between 16 bytes and GUID text, keeping the bytes in the order in which their digits
 * are printed, so no field is byte-swapped. Parse and TryParse share ParseAnyForm, which trims the
 * text and picks one reader by its shape; ParseExact goes straight to the hyphenated reader and so
 * takes neither outer white space nor brackets. The readers return nullopt on bad input, which
 * Parse and ParseExact turn into a FormatException.
 */
#include "platform/Guid.hpp"

#include "platform/Exception.hpp"
#include "platform/text/Hex.hpp"
#include "platform/text/Invariant.hpp"

namespace platform {
namespace {

using Bytes = std::array<std::uint8_t, 16>;

// Reads `count` hexadecimal digits from `s` at `pos` into consecutive bytes at `out`.
bool ReadHexBytes(std::string_view s, std::size_t pos, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; i += 2) {
    const long byte = text::HexValue(s, pos + i, 2);
    // Bytes stored before a bad digit stay in `out`, so callers drop the buffer on false.
    if (byte < 0) return false;
    *out++ = static_cast<std::uint8_t>(byte);
  }
  return true;
}

// xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
std::optional<Guid> ParseDigits(std::string_view s) {
  Bytes b{};
  if (s.size() != 32 || !ReadHexBytes(s, 0, 32, b.data())) return std::nullopt;
  return Guid(b);
}

// xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx
std::optional<Guid> ParseHyphenated(std::string_view s) {
  // The size test runs first and keeps the fixed indexes in range.
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return std::nullopt;
  Bytes b{};
  if (!ReadHexBytes(s, 0, 8, &b[0]) || !ReadHexBytes(s, 9, 4, &b[4]) || !ReadHexBytes(s, 14, 4, &b[6]) ||
      !ReadHexBytes(s, 19, 4, &b[8]) || !ReadHexBytes(s, 24, 12, &b[10]))
    return std::nullopt;
  return Guid(b);
}

// {0xXXXXXXXX,0xXXXX,0xXXXX,{0xXX,0xXX,0xXX,0xXX,0xXX,0xXX,0xXX,0xXX}}, white space anywhere.
std::optional<Guid> ParseHexFields(std::string_view text) {
  const std::string s = text::RemoveWhiteSpace(text);
  std::size_t pos = 0;
  auto expect = [&](char c) { return pos < s.size() && s[pos++] == c; };
  // "0x" and 1 to maxDigits hexadecimal digits.
  auto field = [&](std::size_t maxDigits, std::uint64_t& value) {
    if (pos + 2 > s.size() || s[pos] != '0' || (s[pos + 1] != 'x' && s[pos + 1] != 'X')) return false;
    pos += 2;
    std::size_t start = pos;
    value = 0;
    for (; pos < s.size() && text::HexDigitValue(s[pos]) >= 0; ++pos)
      value = value * 16 + static_cast<unsigned>(text::HexDigitValue(s[pos]));
    // Leading zeros count towards the limit: 0x00001 has five digits and fails where four are
    // allowed. An overlong run can wrap `value`, but it is rejected here.
    return pos > start && pos - start <= maxDigits;
  };
  Bytes b{};
  std::uint64_t v = 0;
  if (!expect('{') || !field(8, v)) return std::nullopt;
  // Most significant byte first: 0x1 gives 00 00 00 01, as if padded with zeros on the left.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  for (int group = 0; group < 2; ++group) {
    if (!expect(',') || !field(4, v)) return std::nullopt;
    b[4 + 2 * group] = static_cast<std::uint8_t>(v >> 8);
    b[5 + 2 * group] = static_cast<std::uint8_t>(v);
  }
  if (!expect(',') || !expect('{')) return std::nullopt;
  for (int i = 0; i < 8; ++i) {
    if ((i > 0 && !expect(',')) || !field(2, v)) return std::nullopt;
    b[8 + i] = static_cast<std::uint8_t>(v);
  }
  if (!expect('}') || !expect('}') || pos != s.size()) return std::nullopt;
  return Guid(b);
}

std::optional<Guid> ParseAnyForm(std::string_view text) {
  std::string_view s = text::TrimWhiteSpace(text);
  // An x cannot occur in the braced hyphenated form, so it tells the two brace forms apart.
  if (!s.empty() && s.front() == '{' && s.find_first_of("xX") != std::string_view::npos) return ParseHexFields(s);
  if (s.size() == 38 && ((s.front() == '{' && s.back() == '}') || (s.front() == '(' && s.back() == ')')))
    return ParseHyphenated(s.substr(1, 36));
  if (s.size() == 36) return ParseHyphenated(s);
  // Any other length, zero included, ends here and fails the 32-digit test.
  return ParseDigits(s);
}

constexpr const char* kFormatMessage =
    "Guid should contain 32 digits with 4 dashes (xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx).";

}  // namespace

Guid Guid::Parse(std::string_view text) {
  if (text::TrimWhiteSpace(text).empty()) throw FormatException("Unrecognized Guid format.");
  if (auto guid = ParseAnyForm(text)) return *guid;
  throw FormatException(kFormatMessage);
}

std::optional<Guid> Guid::TryParse(std::string_view text) { return ParseAnyForm(text); }

Guid Guid::ParseExact(std::string_view text) {
  if (auto guid = ParseHyphenated(text)) return *guid;
  throw FormatException(kFormatMessage);
}

std::string Guid::ToString() const {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // A hyphen before bytes 4, 6, 8 and 10 lands at text positions 8, 13, 18 and 23, where
    // ParseHyphenated looks for it.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += text::kLowerHexDigits[bytes_[i] >> 4];
    out += text::kLowerHexDigits[bytes_[i] & 0xF];
  }
  return out;
}

}  // namespace platform
