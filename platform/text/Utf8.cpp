/*
 * Decodes and encodes UTF-8 one code point at a time by bit arithmetic, keeping no state between
 * calls. DecodeUtf8 reports at least one byte taken even for bad input, so a loop that advances by
 * the reported length ends. Utf8Repaired is such a loop: it copies valid sequences as they stand
 * and has AppendUtf8, which works through EncodeUtf8, write a replacement for the others.
 */
#include "platform/text/Utf8.hpp"

namespace platform::text {

Utf8Sequence DecodeUtf8(std::string_view text, std::size_t at) noexcept {
  const auto b0 = static_cast<unsigned char>(text[at]);
  // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A continuation
  // byte such as 0x80 matches no pattern and gives 0.
  const std::size_t length = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
  if (length == 1) return {b0, 1, true};
  if (length == 0 || text.size() - at < length) return {kReplacementCharacter, 1, false};
  char32_t cp = length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[at + k]);
    if ((b >> 6) != 2) return {kReplacementCharacter, 1, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  // The smallest code point that needs each length, indexed by length. C0 80 decodes to 0, below
  // 0x80, so it is refused as overlong with both bytes taken.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return {kReplacementCharacter, length, false};
  return {cp, length, true};
}

std::size_t EncodeUtf8(char32_t cp, char* out) noexcept {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

std::size_t AppendUtf8(std::string& out, char32_t codePoint) {
  char bytes[4];
  const std::size_t length = EncodeUtf8(codePoint, bytes);
  out.append(bytes, length);
  return length;
}

std::string Utf8Repaired(std::string_view text) {
  std::string out;
  // Only a first guess: a replacement takes three bytes and may stand for a single bad one, so the
  // result can outgrow it.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence sequence = DecodeUtf8(text, i);
    if (sequence.valid)
      out.append(text, i, sequence.length);
    else
      AppendUtf8(out, kReplacementCharacter);
    i += sequence.length;
  }
  return out;
}

}  // namespace platform::text
