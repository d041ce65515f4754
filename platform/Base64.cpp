/*
 * Converts bytes to padded Base64 text and back, 24 bits at a time: three bytes and four
 * characters meet in one integer. The decoder's lookup table is built at compile time from the
 * encoder's alphabet, so both directions share one definition.
 */
#include "platform/Base64.hpp"

#include "platform/Exception.hpp"

namespace platform {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each alphabet character, -1 for every other byte.
struct DecodeTable {
  signed char values[256];
  constexpr DecodeTable() : values() {
    for (auto& v : values) v = -1;
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  }
};
constexpr DecodeTable kDecode;

// The cast matters where char is signed: bytes from 0x80 up would otherwise give a negative index.
int Sextet(char c) { return kDecode.values[static_cast<unsigned char>(c)]; }
}  // namespace

std::string Base64Encode(const std::uint8_t* data, std::size_t size) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (size - i == 1) {
    // The 8 bits left fill two characters, the second ending in four zero bits: 0x41 gives "QQ==".
    unsigned v = data[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (size - i == 2) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::vector<std::uint8_t> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) throw FormatException(kBase64FormatMessage);
  std::size_t padding = 0;
  // Counts two '=' at most; a third reaches the table as -1 and is rejected.
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int s[4];
    for (int k = 0; k < 4; ++k) {
      std::size_t pos = i + k;
      bool isPad = pos >= text.size() - padding;
      s[k] = isPad ? 0 : Sextet(text[pos]);
      if (s[k] < 0) throw FormatException(kBase64FormatMessage);
    }
    unsigned v = (s[0] << 18) | (s[1] << 12) | (s[2] << 6) | s[3];
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    // Only the last group can drop bytes: "QUI=" has padding 1, so it yields 0x41 and 0x42 and
    // skips the third.
    if (i + 4 < text.size() || padding < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
    if (i + 4 < text.size() || padding < 1) out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

}  // namespace platform
