#pragma once

#include <string>
#include <string_view>

#include "platform/json/JsonValue.hpp"

namespace platform::json {

struct ReadOptions {
  bool allowComments = false;      // line and block comments are skipped
  bool skipByteOrderMark = false;  // a leading UTF-8 byte-order mark is skipped instead of refused
  int maxDepth = 64;               // deeper nesting is refused
  // A string value holding a lone surrogate escape ("\ud800") fails only when a reader asks for
  // its text (Value::UnreadableString), so that a member no reader looks at is skipped whatever
  // its value. A member name holding one fails the document, as every such string does without.
  bool deferLoneSurrogates = false;
};

// Parses exactly one JSON value with nothing but white space around it. Trailing commas are
// always refused. Throws platform::JsonException with the reader's message.
Value Parse(std::string_view text, const ReadOptions& options = {});

enum class Layout {
  Indented,  // two spaces per level, one member or element per line, no final line feed
  Compact,   // no white space between tokens
};

// Writes the tree. Strings are escaped so that the text is pure ASCII: the quotation mark and
// & ' + < > ` as \u00XX, the backslash doubled, \b \f \n \r \t short, other control characters,
// DEL and every non-ASCII character as \uXXXX (upper-case hex, surrogate pairs above U+FFFF).
std::string Serialize(const Value& value, Layout layout);

// Appends `text` (UTF-8) as a quoted, escaped JSON string.
void AppendQuoted(std::string& out, std::string_view text);

}  // namespace platform::json
