/*
 * Runs the same string pairs through an ASCII-only comparison and the invariant one, so each row
 * shows where the two part. The other tests cover trimming with a caller-given character set and
 * the lookup of HTTP status names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/Ascii.hpp"
#include "platform/text/HttpStatusNames.hpp"
#include "platform/text/Invariant.hpp"

namespace {

using namespace platform::text;

// Protocol text folds the ASCII letters only, where the invariant rules fold every letter.
TEST(AsciiTest, OnlyTheAsciiLettersChangeCase) {
  struct Case {
    const char* a;
    const char* b;
    bool ascii;      // EqualsAsciiIgnoreCase
    bool invariant;  // EqualsOrdinalIgnoreCase
  };
  const std::vector<Case> cases = {
      {"Content-Type", "content-TYPE", true, true},
      {"charset", "CHARSET", true, true},
      {"Content-Di\xC5\xBFposition", "Content-Disposition", false, true},  // long s upper-cases to S
      {"\xC3\xA9", "\xC3\x89", false, true},
      {"a", "a ", false, false},
      {"", "", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(EqualsAsciiIgnoreCase(c.a, c.b), c.ascii);
    EXPECT_EQ(EqualsOrdinalIgnoreCase(c.a, c.b), c.invariant);
  }
  EXPECT_EQ(ToLowerAscii("UTF-8 \xC3\x89"), "utf-8 \xC3\x89");
  // The same input as the line before: here the two bytes of U+00C9 become U+00E9, which the ASCII
  // version must leave alone.
  EXPECT_EQ(ToLowerInvariant("UTF-8 \xC3\x89"), "utf-8 \xC3\xA9");
}

TEST(AsciiTest, TrimTakesTheGivenCharactersFromBothEnds) {
  EXPECT_EQ(Trim(" \tgzip \r\n", " \t\r\n"), "gzip");
  // The set has no line-break characters, so trimming on the right stops at the final \n and the
  // blank before \r stays too.
  EXPECT_EQ(Trim(" \tgzip \r\n", " \t"), "gzip \r\n");
  EXPECT_EQ(Trim("\"\"x\"", "\""), "x");
  // Text made only of trimmed characters ends as an empty string.
  EXPECT_EQ(Trim("\"\"\"", "\""), "");
  EXPECT_EQ(Trim("", " "), "");
  EXPECT_EQ(Trim("a b", " "), "a b");
}

TEST(HttpStatusNamesTest, StandardNamesWithoutBlanks) {
  EXPECT_EQ(GetStandardStatusName(429), "TooManyRequests");
  EXPECT_EQ(GetStandardStatusName(503), "ServiceUnavailable");
  EXPECT_EQ(GetStandardStatusName(200), "OK");
  // A code without a name gives an empty optional, not a failure or a placeholder text.
  EXPECT_EQ(GetStandardStatusName(299), std::nullopt);
  EXPECT_EQ(GetStandardStatusName(-1), std::nullopt);
}

}  // namespace
