#pragma once

#include <string>
#include <string_view>

// The text rules of protocols: HTTP header names, methods, media types and their parameters,
// content codings and character-set names compare and change letter case for the ASCII letters
// only, as those protocols define it; every other byte stays as it is.
namespace platform::text {

inline char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline char ToUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string ToLowerAscii(std::string_view text);
// Equal byte for byte once the ASCII letters are folded.
bool EqualsAsciiIgnoreCase(std::string_view a, std::string_view b);

// The text without any of `characters` (single bytes) at its start and its end.
std::string_view Trim(std::string_view text, std::string_view characters);

}  // namespace platform::text
