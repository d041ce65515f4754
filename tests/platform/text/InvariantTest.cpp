/*
 * Pins the culture-independent text rules: parsing numbers and booleans, trimming, case mapping,
 * caseless comparison and number formatting. Most tests walk a table of inputs and name the
 * current row through SCOPED_TRACE, so a failure shows its input. The parts lean on one another:
 * the parsers accept the same Unicode white space that trimming removes, comparison rests on the
 * upper-case mapping, and formatted finite doubles must parse back to the same value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/Exception.hpp"
#include "platform/text/Invariant.hpp"

namespace {

using namespace platform::text;

// An empty optional means the text was refused, which keeps a refusal apart from a parsed zero
// such as the one from 1e-400.
TEST(InvariantTest, DoubleParsing) {
  struct Case {
    const char* text;
    std::optional<double> expected;
  };
  // Commas are skipped wherever they stand in the integer part after a digit, without a check of
  // group sizes: "1,,2" is 12 and "1," is 1. A leading comma or one after the decimal point is
  // refused. Too small a value becomes 0, but too large a one (1e400) fails. Literals are split
  // after an escape when a hex digit follows, because "\xA05" would be read as a single escape.
  const std::vector<Case> cases = {
      {"600", 600},
      {"45", 45},
      {" \t12.5\n", 12.5},
      {"+7", 7},
      {"-5", -5},
      {"1,200.5", 1200.5},
      {"1,,2", 12},
      {"1,", 1},
      {"12,345,678", 12345678},
      {".5", 0.5},
      {"5.", 5},
      {"1e3", 1000},
      {"1E+3", 1000},
      {"2.5e-1", 0.25},
      {"1.5E308", 1.5e308},
      {"1e-400", 0},
      {"1.200,5", std::nullopt},
      {",5", std::nullopt},
      {"1.5.2", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"e5", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"- 5", std::nullopt},
      {"5-", std::nullopt},
      {"0x10", std::nullopt},
      {"1 000", std::nullopt},
      {"abc", std::nullopt},
      {"NaN", std::nullopt},
      {"Infinity", std::nullopt},
      {"1e400", std::nullopt},
      // Every White_Space character counts around a number, as everywhere else.
      {"\xC2\xA0" "5", 5},
      {"\xE3\x80\x80" "2.5\xE2\x80\xA8", 2.5},
      {"\xE2\x80\x8B" "5", std::nullopt},  // zero-width space is no white space
      {"5\xC2\xA0" "0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Compared exactly, without a tolerance, so the parser has to give the very double that the
    // compiler gives for the literal.
    EXPECT_EQ(TryParseDouble(c.text), c.expected);
  }
}

// ParseInt32 has three outcomes, told apart by the two last members: a value, an overflow, or a
// format failure. Unlike the double parser it takes no commas, decimal point or exponent.
TEST(InvariantTest, Int32Parsing) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> expected;  // empty: format failure
    bool overflow = false;
  };
  // The limits are tested from both sides: 2147483647 parses and 2147483648 overflows, and
  // likewise -2147483648 and -2147483649. Rows that leave out the third member have overflow set
  // to false.
  const std::vector<Case> cases = {
      {"120", 120},
      {" 120 ", 120},
      {"\xC2\xA0" "120\xE2\x80\x83", 120},
      {"+120", 120},
      {"-5", -5},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"2147483648", std::nullopt, true},
      {"-2147483649", std::nullopt, true},
      {"99999999999", std::nullopt, true},
      {"120.5", std::nullopt},
      {"1,200", std::nullopt},
      {"1e3", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"+", std::nullopt},
      {"99999999999x", std::nullopt},  // not a number at all: the format failure wins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.expected) {
      EXPECT_EQ(ParseInt32(c.text), *c.expected);
    } else if (c.overflow) {
      EXPECT_THROW(ParseInt32(c.text), platform::OverflowException);
    } else {
      // Caught by hand instead of with EXPECT_THROW because the message is checked as well. An
      // OverflowException would not be caught here and would fail the test.
      try {
        ParseInt32(c.text);
        ADD_FAILURE() << "no failure";
      } catch (const platform::FormatException& e) {
        // The message quotes the input untrimmed, so a single blank shows up as ' '.
        EXPECT_EQ(e.Message(), "The input string '" + std::string(c.text) + "' was not in a correct format.");
      }
    }
  }
}

// Only the two words count, in either case and with white space around them; "1" and "yes" are
// refused, as is a word with a character missing or added.
TEST(InvariantTest, BooleanParsing) {
  const std::vector<std::pair<const char*, std::optional<bool>>> cases = {
      {"true", true},   {"False", false}, {" TRUE ", true}, {"\t false\n", false}, {"\xE3\x80\x80true", true},
      {"1", std::nullopt}, {"yes", std::nullopt}, {"", std::nullopt}, {"tru", std::nullopt}, {"true!", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(TryParseBoolean(text), expected);
  }
}

TEST(InvariantTest, WhiteSpaceTrimmingCoversUnicodeWhiteSpace) {
  EXPECT_EQ(TrimWhiteSpace(" \t\r\n x y \v\f"), "x y");
  // Takes multi-byte white space off both ends: U+00A0 and U+2003 in front, U+2028 and U+3000
  // behind. Trimming therefore has to step back by whole code points, not by bytes.
  EXPECT_EQ(TrimWhiteSpace("\xC2\xA0\xE2\x80\x83x\xE2\x80\xA8\xE3\x80\x80"), "x");
  EXPECT_EQ(TrimWhiteSpace("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // zero-width space is no white space
  // The last byte of this letter, 0xA9, is no blank by itself, and the sequence must come through
  // whole.
  EXPECT_EQ(TrimWhiteSpace("\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(TrimWhiteSpace("   "), "");
  // Unlike trimming, this also drops white space between other characters, so the blanks after the
  // brace and the comma go as well.
  EXPECT_EQ(RemoveWhiteSpace("\t{ 0x1,\xC2\xA0" "0x2\xE3\x80\x80}\n"), "{0x1,0x2}");
  EXPECT_EQ(RemoveWhiteSpace("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");
}

TEST(InvariantTest, CasingIsCultureIndependent) {
  EXPECT_EQ(ToLowerInvariant("INFO Debug"), "info debug");
  EXPECT_EQ(ToUpperInvariant("stdout i"), "STDOUT I");
  EXPECT_TRUE(EqualsOrdinalIgnoreCase("StdOut", "stdOUT"));
  EXPECT_FALSE(EqualsOrdinalIgnoreCase("StdOut", "StdOut "));
  // In plain byte order "Banana" would come first, as B is 66 and a is 97. With both upper-cased,
  // A (65) sorts before B (66).
  EXPECT_LT(CompareOrdinalIgnoreCase("apple", "Banana"), 0);
  EXPECT_EQ(CompareOrdinalIgnoreCase("ApiUrl", "apiurl"), 0);
  EXPECT_GT(CompareOrdinalIgnoreCase("b", "A"), 0);
}

// Unicode's simple case mappings, one code point at a time; bytes that are no UTF-8 stay.
TEST(InvariantTest, CasingFollowsTheSimpleUnicodeMappings) {
  struct Case {
    const char* text;
    const char* lower;
    const char* upper;
  };
  // The row that starts with "A\xC3" holds a cut-off sequence, a byte that is never valid and an
  // encoded surrogate. Those bytes must pass through unchanged while the ASCII letters around them
  // still change case.
  const std::vector<Case> cases = {
      {"\xC3\x9C" "BER", "\xC3\xBC" "ber", "\xC3\x9C" "BER"},                  // U+00DC
      {"describe-\xE2\x84\xAA" "ey", "describe-key", "DESCRIBE-\xE2\x84\xAA" "EY"},  // Kelvin sign
      {"\xC4\xB0", "\xC4\xB0", "\xC4\xB0"},                                     // capital I with dot stays
      {"\xC4\xB1", "\xC4\xB1", "\xC4\xB1"},                                     // dotless i stays
      {"\xCE\xA3\xCF\x82\xCF\x83", "\xCF\x83\xCF\x82\xCF\x83", "\xCE\xA3\xCE\xA3\xCE\xA3"},  // no final-sigma rule
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},               // U+10400, outside the BMP
      {"\xEF\xBC\xA1", "\xEF\xBD\x81", "\xEF\xBC\xA1"},                           // fullwidth A
      {"A\xC3" "B\xFF\xED\xA0\x80" "c", "a\xC3" "b\xFF\xED\xA0\x80" "c", "A\xC3" "B\xFF\xED\xA0\x80" "C"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ToLowerInvariant(c.text), c.lower);
    EXPECT_EQ(ToUpperInvariant(c.text), c.upper);
  }
}

// Comparing lower-case forms would give other answers: the Kelvin sign lower-cases to k but keeps
// its own upper-case form, so it must not equal K here.
TEST(InvariantTest, OrdinalIgnoreCaseComparesTheUpperCaseMappings) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"\xC3\xA9", "\xC3\x89", true},                       // e acute, both cases
      {"Ap\xC4\xB1Token", "APITOKEN", false},               // the dotless i is no I
      {"\xC4\xB0", "i", false},                             // nor is the capital I with dot an i
      {"ApiTo\xE2\x84\xAA" "en", "ApiToken", false},        // the Kelvin sign upper-cases to itself
      {"\xCF\x82", "\xCE\xA3", true},                       // final sigma
      {"stra\xC3\x9F" "e", "STRASSE", false},               // no multi-character mappings
      {"\xC3", "\xC3", true},                               // a stray byte equals itself
      {"\xC3", "\xC3\x83", false},
      {"abc", "ab", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(EqualsOrdinalIgnoreCase(c.a, c.b), c.equal);
    // Asked in both orders, since equality must not depend on which argument comes first.
    EXPECT_EQ(EqualsOrdinalIgnoreCase(c.b, c.a), c.equal);
    // The key has to agree with the comparison in both directions, otherwise a lookup by key would
    // merge or split names that the comparison treats differently.
    EXPECT_EQ(OrdinalIgnoreCaseKey(c.a) == OrdinalIgnoreCaseKey(c.b), c.equal);
    const int ab = CompareOrdinalIgnoreCase(c.a, c.b), ba = CompareOrdinalIgnoreCase(c.b, c.a);
    EXPECT_EQ(ab == 0, c.equal);
    // Swapping the arguments must give the exact negative, not merely a result of the opposite
    // sign.
    EXPECT_EQ(ab, -ba);
  }
}

// Plain notation holds up to 1e14 and down to 0.0001; beyond that comes an exponent with a sign
// and at least two digits, so 1e15 gives "1E+15" and 0.00001 gives "1E-05". Negative zero keeps
// its sign.
TEST(InvariantTest, DoubleFormattingIsShortestRoundTrip) {
  const std::vector<std::pair<double, const char*>> cases = {
      {600, "600"},
      {30, "30"},
      {1200.5, "1200.5"},
      {0.1, "0.1"},
      {-5, "-5"},
      {0, "0"},
      {-0.0, "-0"},
      {100000, "100000"},
      {1e14, "100000000000000"},
      {1e15, "1E+15"},
      {1.5e20, "1.5E+20"},
      {0.0001, "0.0001"},
      {0.00001, "1E-05"},
      {1.25e-7, "1.25E-07"},
      {123456.789, "123456.789"},
      {1.7976931348623157e308, "1.7976931348623157E+308"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FormatDouble(value), text);
    // NaN and the infinities are left out because the parser refuses their names. The sign of -0.0
    // is checked by the text above only, as -0.0 == 0.0 holds.
    if (std::isfinite(value)) {
      EXPECT_EQ(TryParseDouble(FormatDouble(value)), value);
    }
  }
}

}  // namespace
