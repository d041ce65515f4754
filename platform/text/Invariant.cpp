/*
 * Parses, formats, compares and re-cases UTF-8 text with the same result under every process
 * locale. Two small readers carry the work: WhiteSpaceLengthAt recognises white space for trimming
 * and parsing, and ReadUnit splits text into code points for case mapping and comparison.
 * Malformed bytes are no error; they pass through unchanged and equal only themselves. Comparison
 * and key building share Fold, so two texts compare equal exactly when their keys are equal, and a
 * change to the folding must reach both.
 */
#include "platform/text/Invariant.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <utf8proc.h>

#include "platform/Exception.hpp"
#include "platform/text/Ascii.hpp"
#include "platform/text/Utf8.hpp"

namespace platform::text {
namespace {

bool IsAsciiWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length in bytes of the UTF-8 encoded White_Space character at `i`, or 0.
std::size_t WhiteSpaceLengthAt(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  // Needs i <= s.size(), or the subtraction wraps. The remaining length is checked before each
  // read, so a sequence cut off by the end of the text is not white space.
  std::size_t left = s.size() - i;
  if (left >= 1 && IsAsciiWhiteSpace(s[i])) return 1;
  if (left >= 2 && byte(0) == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (left >= 3) {
    unsigned a = byte(0), b = byte(1), c = byte(2);
    if (a == 0xE1 && b == 0x9A && c == 0x80) return 3;                     // U+1680
    if (a == 0xE2 && b == 0x80 && ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF))
      return 3;                                                              // U+2000..200A, 2028, 2029, 202F
    if (a == 0xE2 && b == 0x81 && c == 0x9F) return 3;                     // U+205F
    if (a == 0xE3 && b == 0x80 && c == 0x80) return 3;                     // U+3000
  }
  return 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One code point of a UTF-8 text and the bytes it takes. A byte that starts no valid sequence
// reads as one unit of its own, above the Unicode range, so that it equals only itself.
struct Unit {
  char32_t value;
  std::size_t length;
  bool IsCharacter() const { return value <= 0x10FFFF; }
};
// Added to a malformed byte: 0xFF becomes 0x1100FF, which no code point and no other byte can
// equal.
constexpr char32_t kBeyondUnicode = 0x110000;

Unit ReadUnit(std::string_view s, std::size_t i) {
  const auto byte = static_cast<unsigned char>(s[i]);
  if (byte < 0x80) return {byte, 1};
  const Utf8Sequence sequence = DecodeUtf8(s, i);
  if (!sequence.valid) return {kBeyondUnicode + byte, 1};
  return {sequence.codePoint, sequence.length};
}

// The invariant rules are Unicode's simple mappings but for the two Turkish letters: the capital
// I with dot (U+0130) keeps its case when lowered and the dotless i (U+0131) when raised, so that
// neither turns into an ASCII letter (ApıToken is not ApiToken).
constexpr char32_t kCapitalIWithDot = 0x130;
constexpr char32_t kDotlessI = 0x131;

char32_t Lower(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(ToLowerAscii(static_cast<char>(c)));
  return c == kCapitalIWithDot ? c : static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}
char32_t Upper(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(ToUpperAscii(static_cast<char>(c)));
  return c == kDotlessI ? c : static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
}
// The unit after the upper-case mapping; a unit that is no character stays.
char32_t Fold(const Unit& unit) { return unit.IsCharacter() ? Upper(unit.value) : unit.value; }

template <class Map>
std::string ChangeCase(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Unit unit = ReadUnit(text, i);
    const char32_t mapped = unit.IsCharacter() ? map(unit.value) : unit.value;
    // Unchanged units are copied as their original bytes. Malformed bytes depend on this, as their
    // value lies outside Unicode and must not be encoded. A mapped character may change length:
    // U+023A takes two bytes, its lower case U+2C65 three.
    if (mapped == unit.value) {
      out.append(text.substr(i, unit.length));
    } else {
      AppendUtf8(out, mapped);
    }
    i += unit.length;
  }
  return out;
}

}  // namespace

bool ContainsWhiteSpace(std::string_view text) {
  // Stepping by single bytes finds no false match inside a character, because white space starts
  // with an ASCII or lead byte, never with a continuation byte.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (WhiteSpaceLengthAt(text, i) != 0) return true;
  return false;
}

std::string RemoveWhiteSpace(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (std::size_t n = WhiteSpaceLengthAt(text, i)) {
      i += n;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string_view TrimWhiteSpace(std::string_view text) {
  while (std::size_t n = text.empty() ? 0 : WhiteSpaceLengthAt(text, 0)) text.remove_prefix(n);
  // Works backwards by trying the last one, two and three bytes, and accepts only a character that
  // fills the suffix exactly. For U+3000 (E3 80 80) the first two tries start at a continuation
  // byte and fail, the third matches. Each removal starts the search again.
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
      if (WhiteSpaceLengthAt(text, text.size() - n) == n) {
        text.remove_suffix(n);
        trimmed = true;
        break;
      }
    }
  }
  return text;
}

// Checks the syntax by hand and collects a plain form for strtod_l: " -1,234.5e2 " becomes
// "-1234.5e2" and yields -123450.
std::optional<double> TryParseDouble(std::string_view text) {
  std::string_view s = TrimWhiteSpace(text);
  std::string clean;  // the number without group separators, in the C locale's form
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') clean += '-';
    ++i;
  }
  bool digits = false;
  // Commas are skipped once a digit has been seen, and group sizes are not checked: "1,2,3" reads
  // as 123, while ",5" fails.
  for (; i < s.size(); ++i) {
    if (IsDigit(s[i])) {
      clean += s[i];
      digits = true;
    } else if (s[i] != ',' || !digits) {
      break;
    }
  }
  if (i < s.size() && s[i] == '.') {
    clean += '.';
    for (++i; i < s.size() && IsDigit(s[i]); ++i) {
      clean += s[i];
      digits = true;
    }
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "+" do not.
  if (!digits) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent += s[j++];
    // The exponent is taken only if it has a digit. For "1e+" i stays at the e, and the check for
    // leftover text below rejects the input.
    if (j < s.size() && IsDigit(s[j])) {
      for (; j < s.size() && IsDigit(s[j]); ++j) exponent += s[j];
      clean += exponent;
      i = j;
    }
  }
  if (i != s.size()) return std::nullopt;

  // Created once and kept for the life of the process. It makes the point the decimal separator
  // whatever locale the process has set.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  double value = strtod_l(clean.c_str(), nullptr, cLocale);
  if (std::isinf(value)) return std::nullopt;  // beyond the range of a double
  return value;
}

std::int32_t ParseInt32(std::string_view text) {
  std::string_view s = TrimWhiteSpace(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) throw FormatException("The input string '" + std::string(text) + "' was not in a correct format.");
  // The negative range is one larger: "-2147483648" is accepted, "2147483648" overflows.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t value = 0;
  bool overflow = false;
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) throw FormatException("The input string '" + std::string(text) + "' was not in a correct format.");
    // After an overflow the loop only validates the remaining characters, so "99999999999x" is
    // reported as a format error rather than an overflow. Stopping the sum also keeps value within
    // 64 bits.
    if (!overflow) {
      value = value * 10 + (s[i] - '0');
      overflow = value > limit;
    }
  }
  if (overflow) throw OverflowException("Value was either too large or too small for an Int32.");
  return static_cast<std::int32_t>(negative ? -value : value);
}

std::optional<bool> TryParseBoolean(std::string_view text) {
  std::string_view s = TrimWhiteSpace(text);
  if (EqualsOrdinalIgnoreCase(s, "true")) return true;
  if (EqualsOrdinalIgnoreCase(s, "false")) return false;
  return std::nullopt;
}

std::string ToLowerInvariant(std::string_view text) { return ChangeCase(text, Lower); }

std::string ToUpperInvariant(std::string_view text) { return ChangeCase(text, Upper); }

int CompareOrdinalIgnoreCase(std::string_view a, std::string_view b) {
  // Each text has its own index because equal characters can differ in length, as U+023A and
  // U+2C65 do. Order follows the upper-case values, so "a" (folded to 0x41) sorts before "_"
  // (0x5F).
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const Unit x = ReadUnit(a, i), y = ReadUnit(b, j);
    const char32_t fx = Fold(x), fy = Fold(y);
    if (fx != fy) return fx < fy ? -1 : 1;
    i += x.length;
    j += y.length;
  }
  // With a common prefix, the shorter text sorts first.
  if (i < a.size()) return 1;
  return j < b.size() ? -1 : 0;
}

bool EqualsOrdinalIgnoreCase(std::string_view a, std::string_view b) { return CompareOrdinalIgnoreCase(a, b) == 0; }

std::u32string OrdinalIgnoreCaseKey(std::string_view text) {
  std::u32string key;
  // A unit takes at least one byte, so the byte count is an upper bound for the key's length.
  key.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Unit unit = ReadUnit(text, i);
    key.push_back(Fold(unit));
    i += unit.length;
  }
  return key;
}

std::string FormatDouble(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";

  // The shortest round-trip digits and the decimal exponent of the first digit.
  char buffer[64];
  // The longest output, such as -1.7976931348623157e+308, has 24 characters and fits the buffer,
  // so the result's error code is not examined.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::string digits;
  std::size_t e = sci.find('e');
  for (char c : sci.substr(0, e))
    if (c != '-' && c != '.') digits += c;
  int exponent = 0;
  std::string_view exponentText = sci.substr(e + 1);
  // from_chars accepts a minus sign but no plus sign.
  if (exponentText.front() == '+') exponentText.remove_prefix(1);
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

  const std::size_t count = digits.size();
  std::string text = sci.front() == '-' ? "-" : "";
  // The layout depends on the exponent of the first digit. 1e15 gives "1E+15" and 0.00001 gives
  // "1E-05", the exponent having at least two digits. Between these limits, 0.00012 (digits 12,
  // exponent -4) gets three zeros after the point, 1500 (digits 15, exponent 3) is padded with two
  // zeros, and 1234.5 gets its point after exponent + 1 = 4 digits.
  if (exponent >= 15 || exponent < -4) {
    text += digits[0];
    if (count > 1) text.append(".").append(digits, 1);
    text += exponent < 0 ? "E-" : "E+";
    if (std::abs(exponent) < 10) text += '0';
    text += std::to_string(std::abs(exponent));
  } else if (exponent < 0) {
    text.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
  } else if (count <= static_cast<std::size_t>(exponent) + 1) {
    text.append(digits).append(static_cast<std::size_t>(exponent) + 1 - count, '0');
  } else {
    text.append(digits, 0, static_cast<std::size_t>(exponent) + 1).append(".").append(digits, static_cast<std::size_t>(exponent) + 1);
  }
  return text;
}

}  // namespace platform::text
