#pragma once

#include <string_view>

namespace platform::text {

// Characters with the Unicode White_Space property, in UTF-8 text.
bool IsWhiteSpaceCodePoint(char32_t cp);
// True when the text is empty or holds only white space.
bool IsNullOrWhiteSpace(std::string_view utf8);
bool ContainsWhiteSpace(std::string_view utf8);

}  // namespace platform::text
