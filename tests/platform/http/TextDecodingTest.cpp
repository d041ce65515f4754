/*
 * Checks how body bytes become UTF-8 text, first by calling DecodeText with a charset and then
 * through ReadAsString, which takes the charset from the Content-Type header. Without a charset a
 * byte order mark selects the encoding, and UTF-8 applies if there is none. A charset that is not
 * recognised raises an exception instead of falling back to UTF-8.
 */
#include "platform/http/TextDecoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/http/HttpContent.hpp"

namespace platform::http {
namespace {

Bytes B(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(TextDecodingTest, TheCharsetOfTheContentTypeDecidesAndItsByteOrderMarkIsDropped) {
  // An absent charset stands for a Content-Type without that parameter, and text is the expected
  // result in UTF-8.
  struct Case {
    std::string name;
    std::optional<std::string> charset;
    std::string bytes;
    std::string text;
  };
  using namespace std::string_literals;
  // Literals with NUL bytes need the s suffix, or the string would end at the first NUL. The
  // UTF-32LE mark FF FE 00 00 begins with the UTF-16LE mark FF FE, so the longer one has to be
  // recognised first. In the surrogate case the bytes 3D D8 00 DE are the units D83D and DE00:
  // 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which is F0 9F 98 80 in UTF-8.
  const std::vector<Case> cases = {
      {"no charset: UTF-8", std::nullopt, "{\"a\":\"\xC3\xA9\"}", "{\"a\":\"\xC3\xA9\"}"},
      {"no charset: UTF-8 mark dropped", std::nullopt, "\xEF\xBB\xBFok", "ok"},
      {"no charset: UTF-16LE mark", std::nullopt, "\xFF\xFEo\0k\0"s, "ok"},
      {"no charset: UTF-16BE mark", std::nullopt, "\xFE\xFF\0o\0k"s, "ok"},
      {"no charset: UTF-32LE mark", std::nullopt, "\xFF\xFE\0\0o\0\0\0"s, "o"},
      {"UTF-8 taken byte for byte", "utf-8", "a\xFF" "b", "a\xFF" "b"},
      {"UTF-8 mark dropped", "UTF-8", "\xEF\xBB\xBFok", "ok"},
      {"ASCII", "us-ascii", "ok", "ok"},
      {"Latin-1", "iso-8859-1", "caf\xE9", "caf\xC3\xA9"},
      {"Latin-1 by alias", "latin1", "\xFF", "\xC3\xBF"},
      {"windows-1252", "windows-1252", "\x80", "\xE2\x82\xAC"},
      {"UTF-16 without mark is little-endian", "utf-16", "o\0k\0"s, "ok"},
      {"UTF-16 with little-endian mark", "utf-16", "\xFF\xFEo\0k\0"s, "ok"},
      {"UTF-16 with big-endian mark", "UTF-16", "\xFE\xFF\0o\0k"s, "ok"},
      {"UTF-16 surrogate pair", "utf-16le", "\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
      {"UTF-16BE drops its own mark", "utf-16be", "\xFE\xFF\0o"s, "o"},
      {"UTF-16LE keeps a big-endian mark as a character", "utf-16le", "\xFE\xFFo\0"s, "\xEF\xBF\xBEo"},
      {"UTF-32 without mark is little-endian", "utf-32", "o\0\0\0"s, "o"},
      {"UTF-32 with big-endian mark", "utf-32", "\0\0\xFE\xFF\0\0\0o"s, "o"},
      {"EBCDIC", "IBM037", "\x96\x92", "ok"},
      {"lone surrogate becomes U+FFFD", "utf-16le", "\x00\xD8o\0"s, "\xEF\xBF\xBDo"},
      {"odd byte at the end becomes U+FFFD", "utf-16le", "o\0k"s, "o\xEF\xBF\xBD"},
      {"empty body", "utf-16", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeText(B(c.bytes), c.charset), c.text);
  }
}

TEST(TextDecodingTest, AnUnknownCharsetIsRefused) {
  // Apart from plain unknown names, the list holds valid names with something added, such as a //
  // suffix, a second name or an inner space. None of these may be cut down to the valid part.
  for (const char* charset : {"x-no-such-charset", "", "utf-8//IGNORE", "UTF-8//TRANSLIT", "utf-8,utf-16", "utf 8",
                              "../../etc/passwd", "\xC3\xA9"}) {
    SCOPED_TRACE(charset);
    try {
      DecodeText(B("ok"), std::string(charset));
      ADD_FAILURE() << "no failure";
    } catch (const InvalidOperationException& e) {
      EXPECT_EQ(e.Message(), "The character set provided in ContentType is invalid.");
    }
  }
}

TEST(TextDecodingTest, ReadAsStringTakesTheCharsetParameter) {
  struct Case {
    std::string contentType;
    std::string bytes;
    std::string text;
  };
  using namespace std::string_literals;
  // The parameter is found in quotes, after other parameters and in any letter case. The last case
  // has no charset, so its FE FF mark alone selects big-endian UTF-16.
  const std::vector<Case> cases = {
      {"application/json; charset=utf-16", "\xFF\xFE{\0}\0"s, "{}"},
      {"application/json;charset=\"UTF-16BE\"", "\0{\0}"s, "{}"},
      {"text/plain; format=flowed; Charset=ISO-8859-1", "\xE9", "\xC3\xA9"},
      {"application/json", "\xFE\xFF\0{\0}"s, "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType);
    ByteArrayContent content(c.bytes);
    // The header must be in place before ReadAsString, which looks up the charset there.
    content.Headers().TryAddWithoutValidation("Content-Type", c.contentType);
    EXPECT_EQ(content.ReadAsString(), c.text);
  }
}

}  // namespace
}  // namespace platform::http
