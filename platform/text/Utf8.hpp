#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct Utf8Sequence {
  char32_t codePoint;  // kReplacementCharacter for a sequence that is not valid UTF-8
  std::size_t length;  // bytes taken, at least 1
  bool valid;
};

// Reads the UTF-8 sequence at `at` (before the end of `text`). A lead byte that starts no
// sequence, a sequence cut short by the end of the text or by a byte that does not continue it
// takes one byte; a whole sequence that encodes no scalar value (overlong, a surrogate, beyond
// U+10FFFF) is taken as one. Both read as U+FFFD. This is the one reading of UTF-8 in the
// program: the JSON writer writes what it gives, and the secret guard searches that.
Utf8Sequence DecodeUtf8(std::string_view text, std::size_t at) noexcept;

// Appends the UTF-8 encoding of a scalar value (a surrogate or a value beyond U+10FFFF appends
// U+FFFD). Returns the number of bytes appended.
std::size_t AppendUtf8(std::string& out, char32_t codePoint);
// The same into `out`, which has room for 4 bytes.
std::size_t EncodeUtf8(char32_t codePoint, char* out) noexcept;

// `text` as the decoder reads it, written again: each sequence that is not valid UTF-8 replaced
// by U+FFFD, everything else unchanged.
std::string Utf8Repaired(std::string_view text);

}  // namespace platform::text
