#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Culture-independent text processing: what the program parses, formats and compares never
// depends on a locale.
namespace platform::text {

// White space is every character with the Unicode White_Space property (the text being UTF-8):
// the one definition for all trimming and skipping of white space in the program.

// The text without leading and trailing white space.
std::string_view TrimWhiteSpace(std::string_view text);
inline bool IsNullOrWhiteSpace(std::string_view text) { return TrimWhiteSpace(text).empty(); }
// True when the text holds a White_Space character anywhere.
bool ContainsWhiteSpace(std::string_view text);
// The text with every White_Space character removed.
std::string RemoveWhiteSpace(std::string_view text);

// A floating-point number: optional white space around, an optional sign, digits with optional
// "," group separators in the integer part, an optional "." and fraction, an optional exponent.
// Empty when the text is no such number or its value lies beyond the range of a double.
std::optional<double> TryParseDouble(std::string_view text);

// A 32-bit signed integer: optional white space around, an optional sign, decimal digits.
// Throws FormatException ("The input string '...' was not in a correct format.") or
// OverflowException when the value does not fit.
std::int32_t ParseInt32(std::string_view text);

// "true" or "false" in any letter case, white space around ignored.
std::optional<bool> TryParseBoolean(std::string_view text);

// Letter case changes of the invariant rules: Unicode's simple case mappings (from utf8proc),
// code point by code point, the text being UTF-8. A byte that starts no valid UTF-8 sequence
// stays as it is.
std::string ToLowerInvariant(std::string_view text);
std::string ToUpperInvariant(std::string_view text);
// Ordinal comparison without regard to letter case: the texts compare as the sequences of their
// code points after the upper-case mapping of ToUpperInvariant ("\u00E9" equals "\u00C9"; the dotless
// i "\u0131" equals no "I", as it keeps its case).
// A byte that starts no valid UTF-8 sequence equals only itself.
bool EqualsOrdinalIgnoreCase(std::string_view a, std::string_view b);
int CompareOrdinalIgnoreCase(std::string_view a, std::string_view b);
// The same key for texts that EqualsOrdinalIgnoreCase takes for equal, and different keys for
// all others: for hashing such texts.
std::u32string OrdinalIgnoreCaseKey(std::string_view text);

// The shortest text that reads back to the same double: fixed notation for decimal exponents
// from -5 to 14, else scientific as "1.5E+20" / "1E-07"; "NaN", "Infinity", "-Infinity".
std::string FormatDouble(double value);

}  // namespace platform::text
