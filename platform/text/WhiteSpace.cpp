/*
 * Tells whether UTF-8 text is blank or holds white space by decoding one code point after another
 * and testing it against a fixed set. Both scans stop at the first character that settles the
 * answer; empty text is blank and contains none.
 */
#include "platform/text/WhiteSpace.hpp"

namespace platform::text {
namespace {

// Decodes the code point at `i` (malformed bytes count as one non-blank character).
char32_t Next(std::string_view s, std::size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 1;
  // A sequence cut off by the end of the text is read as one byte, which keeps the loop below in
  // range and still advances i.
  if (i + len > s.size()) len = 1;
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

}  // namespace

bool IsWhiteSpaceCodePoint(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool IsNullOrWhiteSpace(std::string_view utf8) {
  std::size_t i = 0;
  while (i < utf8.size())
    if (!IsWhiteSpaceCodePoint(Next(utf8, i))) return false;
  return true;
}

bool ContainsWhiteSpace(std::string_view utf8) {
  std::size_t i = 0;
  while (i < utf8.size())
    if (IsWhiteSpaceCodePoint(Next(utf8, i))) return true;
  return false;
}

}  // namespace platform::text
