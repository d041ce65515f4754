/*
 * Checks how UTF-8 is decoded, encoded and repaired, and how hex digits are read and written. Each
 * byte sequence goes through both the decoder and the JSON writer, so the two must agree on what
 * counts as malformed and how many replacement characters result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/Json.hpp"
#include "platform/text/Hex.hpp"
#include "platform/text/Utf8.hpp"

namespace {

namespace text = platform::text;

TEST(Utf8Test, ReadsEachSequenceAsTheWriterWritesIt) {
  struct Case {
    std::string name;
    std::string bytes;
    char32_t codePoint;
    std::size_t length;
    bool valid;
    std::string written;  // by the JSON writer
  };
  // The length says how far a reader moves on. An overlong or surrogate sequence is consumed whole
  // and gives one U+FFFD. A cut-off one consumes a single byte, so in "\xE2\x82" the second byte
  // is read afresh and gives another.
  const std::vector<Case> cases = {
      {"ASCII", "A", U'A', 1, true, "\"A\""},
      {"two bytes", "\xC3\xA9", 0xE9, 2, true, "\"\\u00E9\""},
      {"three bytes", "\xE2\x82\xAC", 0x20AC, 3, true, "\"\\u20AC\""},
      {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4, true, "\"\\uD83D\\uDE00\""},
      {"overlong: one replacement for the whole sequence", "\xC0\x80", 0xFFFD, 2, false, "\"\\uFFFD\""},
      {"a surrogate: one replacement", "\xED\xA0\x80", 0xFFFD, 3, false, "\"\\uFFFD\""},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0xFFFD, 4, false, "\"\\uFFFD\""},
      {"cut short by the end", "\xE2\x82", 0xFFFD, 1, false, "\"\\uFFFD\\uFFFD\""},
      {"cut short by a byte that does not continue it", "\xE2(", 0xFFFD, 1, false, "\"\\uFFFD(\""},
      {"a lone continuation byte", "\x80", 0xFFFD, 1, false, "\"\\uFFFD\""},
      {"a byte that starts nothing", "\xFF", 0xFFFD, 1, false, "\"\\uFFFD\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const text::Utf8Sequence sequence = text::DecodeUtf8(c.bytes, 0);
    EXPECT_EQ(sequence.codePoint, c.codePoint);
    EXPECT_EQ(sequence.length, c.length);
    EXPECT_EQ(sequence.valid, c.valid);
    std::string written;
    // The writer escapes non-ASCII text as UTF-16 units: U+1F600 less 0x10000 is 0xF600, whose
    // upper ten bits give D83D and lower ten DE00.
    platform::json::AppendQuoted(written, c.bytes);
    EXPECT_EQ(written, c.written);
  }
}

TEST(Utf8Test, EncodesAndRepairs) {
  // These sit on the edges of the encoded lengths: 0x7FF is the last code point of two bytes,
  // 0xFFFF the last of three, 0x10000 the first of four.
  for (const char32_t cp : {U'A', char32_t{0x7FF}, char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string out;
    const std::size_t length = text::AppendUtf8(out, cp);
    EXPECT_EQ(length, out.size());
    const auto sequence = text::DecodeUtf8(out, 0);
    EXPECT_TRUE(sequence.valid);
    EXPECT_EQ(sequence.codePoint, cp);
    EXPECT_EQ(sequence.length, length);
  }
  std::string out;
  // A surrogate has no UTF-8 form, so U+FFFD is written in its place.
  text::AppendUtf8(out, 0xD800);
  EXPECT_EQ(out, "\xEF\xBF\xBD");
  EXPECT_EQ(text::Utf8Repaired("Abcd\xC0\x80" "fgh \xE2\x82\xAC \xFF"), "Abcd\xEF\xBF\xBD" "fgh \xE2\x82\xAC \xEF\xBF\xBD");
}

TEST(HexTest, ReadsDigitsOfEitherCase) {
  EXPECT_EQ(text::HexDigitValue('0'), 0);
  EXPECT_EQ(text::HexDigitValue('f'), 15);
  EXPECT_EQ(text::HexDigitValue('F'), 15);
  EXPECT_EQ(text::HexDigitValue('g'), -1);
  // The arguments are the text, the start and the number of digits; starting at 1 skips the x.
  EXPECT_EQ(text::HexValue("x00e9", 1, 4), 0xE9);
  EXPECT_EQ(text::HexValue("D83D", 0, 4), 0xD83D);
  EXPECT_EQ(text::HexValue("12", 0, 4), -1);   // the text ends first
  EXPECT_EQ(text::HexValue("12", 3, 1), -1);   // past the end
  EXPECT_EQ(text::HexValue("1x", 0, 2), -1);
  std::string out;
  text::AppendUpperHex(out, 0xBEEF, 4);
  // Appends to what is there and pads to the given width, so 0x5 with two digits adds "05".
  text::AppendUpperHex(out, 0x5, 2);
  EXPECT_EQ(out, "BEEF05");
}

}  // namespace
