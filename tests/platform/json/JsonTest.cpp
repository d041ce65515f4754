/*
 * Feeds small JSON documents to the parser, the writer and the record mapping, and compares
 * values, exact output and failure messages. Parser tests work on `json::Value` trees; mapping
 * tests go through the shared records `kSample` and `kMeasures`, which turn text into C++ objects
 * and back. Most tests loop over a table of cases, so a new rule is usually one more row. Failures
 * are told apart by exception type and often by message, because the messages must give a position
 * or path without repeating the document's content.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Exception.hpp"
#include "platform/json/Json.hpp"
#include "platform/json/JsonMapping.hpp"

namespace json = platform::json;

namespace {

TEST(JsonWriterTest, EscapesSoThatEveryDocumentIsAscii) {
  struct Case {
    std::string text;
    std::string written;
  };
  // Hex digits of an escape are upper case, and the slash stays as it is. A character above U+FFFF
  // becomes two escapes: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits 0x3D give D83D and lower
  // ten bits 0x200 give DE00. The NUL case needs the explicit length 3, since a string built from
  // the bare literal would end after "a".
  const std::vector<Case> cases = {
      {"plain", R"("plain")"},
      {"\"", R"("\u0022")"},
      {"&'+<>`", R"("\u0026\u0027\u002B\u003C\u003E\u0060")"},
      {"\\", R"("\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001F\u007F")"},
      {"\xC3\xA9", R"("\u00E9")"},                  // é
      {"\xE2\x82\xAC", R"("\u20AC")"},              // €
      {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},    // U+1F600 as a surrogate pair
      {"/", R"("/")"},
      {std::string("a\0b", 3), R"("a\u0000b")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::Serialize(json::Value::String(c.text), json::Layout::Compact), c.written) << c.written;
    // A reader gets the text back unchanged.
    EXPECT_EQ(json::Parse(c.written).Text(), c.text) << c.written;
  }
}

TEST(JsonWriterTest, IndentedLayout) {
  json::Value doc = json::Value::Object();
  doc.Add("name", json::Value::String("trevasko"));
  json::Value list = json::Value::Array();
  list.Add(json::Value::String("1.0"));
  doc.Add("versions", list);
  // Empty containers stay on one line as [] and {} even in the indented layout; only containers
  // with content are broken over lines.
  doc.Add("empty", json::Value::Array());
  doc.Add("none", json::Value::Object());
  doc.Add("n", json::Value::Null());
  EXPECT_EQ(json::Serialize(doc, json::Layout::Indented),
            "{\n  \"name\": \"trevasko\",\n  \"versions\": [\n    \"1.0\"\n  ],\n  \"empty\": [],\n"
            "  \"none\": {},\n  \"n\": null\n}");
  EXPECT_EQ(json::Serialize(doc, json::Layout::Compact),
            R"({"name":"trevasko","versions":["1.0"],"empty":[],"none":{},"n":null})");
}

// Without options the reader is strict: each text in the table has to throw, including comments
// and a byte order mark, which other tests allow through `ReadOptions`.
TEST(JsonReaderTest, RefusesMalformedDocuments) {
  // The two strings sit on either side of the nesting limit: 64 arrays inside each other parse, 65
  // do not.
  std::string deep65(65, '[');
  deep65 += std::string(65, ']');
  std::string deep64(64, '[');
  deep64 += std::string(64, ']');
  // Covers blank text, trailing commas, content after the first value, comments, single quotes, a
  // leading zero, an unknown escape, a cut-off literal, a byte that is not UTF-8, a lone surrogate
  // and a byte order mark.
  const std::vector<std::string> bad = {
      "",           "   ",        "{\"a\":1,}",   "[1,]",        "{} x",      "{}{}",
      "// c\n{}",   "/* c */{}",  "{'a':1}",      "{\"a\":01}",  "\"\\x\"",   "nul",
      "\"\xff\"",   "\"\\uD800\"", "\xEF\xBB\xBF{}", deep65,
  };
  for (const auto& text : bad) EXPECT_THROW(json::Parse(text), platform::JsonException) << text;
  EXPECT_NO_THROW(json::Parse(deep64));
}

TEST(JsonReaderTest, FailureMessagesDoNotQuoteTheDocument) {
  // Malformed documents may carry a token or a password: the message tells where, not what.
  const std::vector<std::string> bad = {
      R"({"ApiToken":"s3cr3t-value)", R"({"ApiToken":"s3cr3t-value\q"})", R"({"ApiToken":s3cr3t-value})",
      R"({"ApiToken":"s3cr3t-value",})", R"(["s3cr3t-value" "s3cr3t-value"])", "{\"ApiToken\":\"s3cr3t-value\x01\"}",
  };
  for (const auto& text : bad) {
    try {
      json::Parse(text);
      ADD_FAILURE() << "parsed: " << text;
    } catch (const platform::JsonException& e) {
      EXPECT_EQ(e.Message().find("s3cr3t"), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("line 1, column"), std::string::npos) << e.Message();
    }
  }
}

TEST(JsonReaderTest, ANulByteAnywhereIsMalformed) {
  // The parser alone would take a NUL byte for the end of the text.
  const json::ReadOptions lenient{.allowComments = true, .skipByteOrderMark = true};
  struct Case {
    std::string text;
    json::ReadOptions options;
    std::string position;
  };
  // The NUL is appended as a char, because a literal with "\0" inside would be cut there on
  // conversion to a string. Columns count from 1: {"keyId":"a/b"} has 15 characters, so the NUL
  // after it is at column 16. A line feed starts a new line at column 1, and a skipped byte order
  // mark takes no column, which puts the NUL after {} at column 3.
  const std::vector<Case> cases = {
      {std::string(R"({"keyId":"a/b"})") + '\0' + "garbage", {}, "line 1, column 16"},
      {std::string(R"({"keyId":"a/b"})") + '\0', {}, "line 1, column 16"},
      {std::string(1, '\0'), {}, "line 1, column 1"},
      {std::string("{\"a\":\"s3cr3t-value") + '\0' + "\"}", {}, "line 1, column 19"},
      {std::string("{\"a\":1") + '\0' + "}", {}, "line 1, column 7"},
      {std::string("{\"a\":tr") + '\0' + "ue}", {}, "line 1, column 8"},
      {std::string("{\n  \"a\": 1\n}\n") + '\0', {}, "line 4, column 1"},
      {std::string("{\"a\": 1} // s3cr3t-value") + '\0' + "x", lenient, "line 1, column 25"},
      {std::string("/* s3cr3t-value") + '\0' + " */{}", lenient, "line 1, column 16"},
      {std::string("\xEF\xBB\xBF{}") + '\0', lenient, "line 1, column 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    try {
      json::Parse(c.text, c.options);
      ADD_FAILURE() << "parsed";
    } catch (const platform::JsonException& e) {
      // Comparing the whole message also proves that neither the text before the NUL nor the text
      // after it leaks into the message.
      EXPECT_EQ(e.Message(), "parse error at " + c.position + ": syntax error - a NUL byte is not allowed in JSON text");
    }
  }
  // An escaped NUL is a character of a string like any other.
  EXPECT_EQ(json::Parse(R"("a\u0000b")").Text(), std::string("a\0b", 3));
}

TEST(JsonReaderTest, NumbersBeyondTheRangeOfADoubleAreKeptAsWritten) {
  // The largest double is about 1.8e308, so 9e308 is just outside and the neighbour 1e308 used
  // below is inside. The last two entries are too large through their digits: 400 sevens, and 309
  // nines before a fraction and an exponent.
  const std::vector<std::string> numbers = {"1e400", "-1e400", "1.5E+99999", "9e308", std::string(400, '7'),
                                            "-" + std::string(309, '9') + ".5e1"};
  for (const auto& number : numbers) {
    SCOPED_TRACE(number);
    // Places the number first in an array and again as the last member, so handling it must not
    // shift or alter its neighbours. The string "1e400" next to it must remain a plain string.
    const json::Value v = json::Parse(R"({"a":[)" + number + R"(,1e308,"1e400",2],"b":)" + number + "}");
    ASSERT_EQ(v.Find("a")->Items().size(), 4u);
    EXPECT_EQ(v.Find("a")->Items()[0].Text(), number);
    EXPECT_EQ(v.Find("a")->Items()[1].Text(), "1e308");
    EXPECT_EQ(v.Find("a")->Items()[2].Text(), "1e400");
    EXPECT_EQ(v.Find("a")->Items()[3].Text(), "2");
    EXPECT_EQ(v.Find("b")->Text(), number);
    EXPECT_EQ(json::Parse(number).Text(), number);
  }
  // In comments and strings nothing is a number; a malformed one still fails without its text.
  const json::ReadOptions lenient{.allowComments = true};
  // The scan for numbers has to step over both comment forms and over a string with an escaped
  // quote; if it took that quote for the end of the string, the 1e400 after it would look like a
  // number.
  EXPECT_EQ(json::Parse("// 1e400\n[/* -1e400 */ 1e400, \"\\\" 1e400\"]", lenient).Items()[0].Text(), "1e400");
  // Every text contains "e400", even 1e4000.5, so one search of the message shows whether any part
  // of the number was quoted.
  for (const std::string text : {"[1e400-]", "[01e400]", "[1e400 1e400]", "{1e400:1}", "[1e4000.5]"}) {
    SCOPED_TRACE(text);
    try {
      json::Parse(text);
      ADD_FAILURE() << "parsed";
    } catch (const platform::JsonException& e) {
      EXPECT_EQ(e.Message().find("e400"), std::string::npos) << e.Message();
    }
  }
}

TEST(JsonReaderTest, OptionsAllowCommentsAndByteOrderMarkButNeverTrailingCommas) {
  json::ReadOptions lenient{.allowComments = true, .skipByteOrderMark = true};
  // The mark, a line comment and a block comment inside the object are all passed over in one
  // document.
  EXPECT_EQ(json::Parse("\xEF\xBB\xBF// c\n{/* x */\"a\": 1}", lenient).Find("a")->Text(), "1");
  // One mark, not two.
  EXPECT_THROW(json::Parse("\xEF\xBB\xBF\xEF\xBB\xBF{}", lenient), platform::JsonException);
  EXPECT_THROW(json::Parse("\xEF\xBB\xBF{}"), platform::JsonException);
  EXPECT_THROW(json::Parse("{\"a\": 1,}", lenient), platform::JsonException);
}

TEST(JsonReaderTest, KeepsNumberTextAndDuplicates) {
  // Duplicate members are all kept, hence four members, but `Find` returns the last one, so "a" is
  // "last" and not 1.50. Number text is not normalised: the trailing zero and the capital E
  // survive.
  auto v = json::Parse(R"({"a": 1.50, "b": -3, "c": 1E5, "a": "last"})");
  EXPECT_EQ(v.Members().size(), 4u);
  EXPECT_EQ(v.Find("b")->Text(), "-3");
  EXPECT_EQ(v.Find("c")->Text(), "1E5");
  EXPECT_EQ(v.Find("a")->Text(), "last");
  EXPECT_EQ(json::Parse(R"({"a": 1.50})").Find("a")->Text(), "1.50");
}

// Zero has a name here because a record whose text lacks the member gets the value 0, which reads
// as `Red`.
enum class Color { Red = 0, Green = 1 };

// A target type whose constructor checks its input, so that the mapping tests can tell a refusal
// by the constructor from a refusal by the JSON layer.
struct Sample {
  // Takes the name as an optional although the member is a plain string: an absent or null "name"
  // arrives here as an empty optional and throws `ArgumentNullException` for "Name", the C++
  // spelling, not the JSON key.
  Sample(std::optional<std::string> name, Color color, std::optional<std::vector<std::string>> tags)
      : Name(platform::ThrowIfNull(name, "Name")), Colour(color), Tags(std::move(tags)) {}
  std::string Name;
  Color Colour;
  std::optional<std::vector<std::string>> Tags;
};

// Defined ahead of `kSample` and `kMeasures`, which use it while they are initialised; objects of
// one source file are initialised in order of definition. The last argument is the type name that
// appears in conversion errors.
const json::Enum<Color> kColor{{{Color::Red, "RED"}, {Color::Green, "GREEN"}}, json::EnumText::WrittenForm, "Color"};
// The fields stand in the order of the constructor's parameters, which is also the order in which
// members are written.
const auto kSample = json::Record<Sample>(json::Field("name", json::String(), &Sample::Name),
                                          json::Field("color", kColor, &Sample::Colour),
                                          json::Field("tags", json::List<json::String>(), &Sample::Tags));

TEST(JsonMappingTest, ReadsThroughTheConstructor) {
  struct Case {
    std::string text;
    std::string outcome;  // "ok:<name>:<color>", "json", "null:<member>"
  };
  // An enumeration accepts its written form, a number or a number in a string, with surrounding
  // white space trimmed from strings. Values without a name pass, so "+7" gives 7. In the row with
  // "\x83" "1" the literal is split because a hex escape would otherwise take the 1 as a further
  // digit.
  const std::vector<Case> cases = {
      {R"({"name":"n","color":"GREEN"})", "ok:n:1"},
      {R"({"name":"n"})", "ok:n:0"},                       // missing enumeration: value 0
      {R"({"name":"n","color":" GREEN "})", "ok:n:1"},     // trimmed
      {"{\"name\":\"n\",\"color\":\"\xC2\xA0GREEN\xE3\x80\x80\\n\"}", "ok:n:1"},  // every White_Space character
      {"{\"name\":\"n\",\"color\":\"\xE2\x80\x8BGREEN\"}", "json"},          // zero-width space is none
      {"{\"name\":\"n\",\"color\":\"\xE2\x80\x83" "1\xC2\xA0\"}", "ok:n:1"},
      {R"({"name":"n","color":"green"})", "json"},         // letter case matters
      {R"({"name":"n","color":"Green"})", "json"},         // the member name is no written form
      {R"({"name":"n","color":1})", "ok:n:1"},
      {R"({"name":"n","color":"1"})", "ok:n:1"},
      {R"({"name":"n","color":"+7"})", "ok:n:7"},          // no range test
      {R"({"name":"n","color":9})", "ok:n:9"},
      {R"({"name":"n","color":1.5})", "json"},
      {R"({"name":"n","color":null})", "json"},            // null enumeration is refused
      {R"({"name":"n","color":true})", "json"},
      {R"({"name":1})", "json"},                           // wrong type
      {R"({"name":"n","tags":"x"})", "json"},
      {R"({"name":"n","tags":[1]})", "json"},
      {R"({"Name":"n"})", "null:Name"},                    // names match exactly
      {R"({"name":null})", "null:Name"},
      {R"({})", "null:Name"},
      {R"({"name":"a","other":{"deep":[1,2]},"name":"b"})", "ok:b:0"},  // unknown skipped, last wins
      {R"({"name":"a","other":1e400,"more":[-1e99999],"name":"b"})", "ok:b:0"},  // skipped whatever the value
      {R"([])", "json"},
  };
  // Reduces each result to one word so that success and both kinds of failure fit the same table.
  // The result is dereferenced unchecked, so the text null must not become a row.
  for (const auto& c : cases) {
    std::string outcome;
    try {
      auto s = kSample.Deserialize(c.text);
      outcome = "ok:" + s->Name + ":" + std::to_string(static_cast<int>(s->Colour));
    } catch (const platform::JsonException&) {
      outcome = "json";
    } catch (const platform::ArgumentNullException& e) {
      outcome = "null:" + e.ParamName();
    }
    EXPECT_EQ(outcome, c.outcome) << c.text;
  }
  // A document that is just null gives an empty result, whereas {} runs the constructor and fails
  // on the name.
  EXPECT_FALSE(kSample.Deserialize("null").has_value());
}

// A plain aggregate without a constructor, so a failure in its test can come only from converting
// a member and not from a null check.
struct Measures {
  std::int32_t Count;
  double Ratio;
  Color Colour;
};
const auto kMeasures = json::Record<Measures>(json::Field("count", json::Integer<std::int32_t>(), &Measures::Count),
                                              json::Field("ratio", json::Double(), &Measures::Ratio),
                                              json::Field("color", kColor, &Measures::Colour));

TEST(JsonMappingTest, ANumberBeyondTheRangeOfADoubleFailsOnlyInAMemberThatIsRead) {
  // The huge number is nested in an unknown member and is skipped unconverted. The absent "color"
  // is no error either.
  EXPECT_NO_THROW(kMeasures.Deserialize(R"({"count":1,"ratio":0.5,"extra":{"x":1e400}})"));
  struct Case {
    std::string text;
    std::string path;
  };
  // Each message names the target type and then the member's path. Members left out of these texts
  // do not fail first: {"ratio":1e400} is reported at $.ratio and not at the absent count.
  const std::vector<Case> cases = {
      {R"({"count":1e400})", "Int32. Path: $.count."},
      {R"({"count":-)" + std::string(400, '9') + "}", "Int32. Path: $.count."},
      {R"({"ratio":1e400})", "Double. Path: $.ratio."},
      {R"({"ratio":-1e400})", "Double. Path: $.ratio."},
      {R"({"color":1e400})", "Color. Path: $.color."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      kMeasures.Deserialize(c.text);
      ADD_FAILURE() << "read";
    } catch (const platform::JsonException& e) {
      EXPECT_EQ(e.Message(), "The JSON value could not be converted to " + c.path);
    }
  }
}

// With the option, a string holding a lone surrogate escape fails only where it is read, with
// the message the whole document fails with without the option.
TEST(JsonReaderTest, ALoneSurrogateFailsOnlyWhereItIsRead) {
  const json::ReadOptions deferred{.deferLoneSurrogates = true};
  struct Case {
    std::string text;
    std::string member;  // the member that holds the string; empty: a member name holds it
  };
  // The rows cover a high half without a partner, a high half followed by an ordinary escape, a
  // low half alone, two high halves, halves parted by a character, and a half before an escaped
  // line feed. An empty `member` stands for two situations, a string inside an array and a member
  // name, which the loop tells apart by the text itself.
  const std::vector<Case> cases = {
      {R"({"x":"\ud800","a":"b"})", "x"},
      {R"({"a":"b","x":"ab\uDBFF\u0041"})", "x"},
      {R"({"x":"\udc00","a":"b"})", "x"},
      {R"({"x":"\ud800\ud800","a":"b"})", "x"},
      {R"({"x":"\ud800x\udc00 \udfff","a":"b"})", "x"},
      {R"({"x":"\ud800\n","a":"b"})", "x"},
      {"{\n  \"a\": \"b\",\n  \"x\": [\"\\ud83d\\ude00\", \"\\ud800\"]\n}", ""},
      {R"({"a":"b","\ud800":"x"})", ""},
  };
  // The strict parse comes first because its message is the yardstick for the deferred failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string strict;
    try {
      json::Parse(c.text);
      ADD_FAILURE() << "read without the option";
    } catch (const platform::JsonException& e) {
      strict = e.Message();
    }
    EXPECT_NE(strict.find("surrogate"), std::string::npos) << strict;
    if (c.member.empty() && c.text.find("\"x\": [") == std::string::npos) {
      // A member name is read always: the document fails as it does without the option.
      try {
        json::Parse(c.text, deferred);
        ADD_FAILURE() << "read";
      } catch (const platform::JsonException& e) {
        EXPECT_EQ(e.Message(), strict);
      }
      continue;
    }
    const json::Value document = json::Parse(c.text, deferred);
    EXPECT_EQ(document.Find("a")->Text(), "b");
    // The array row keeps its bad string at index 1, behind an intact surrogate pair at index 0.
    const json::Value& holder = c.member.empty() ? document.Find("x")->Items()[1] : *document.Find(c.member);
    // Asking for the type does not decode, so the value can be recognised as a string even though
    // its text cannot be read.
    EXPECT_TRUE(holder.IsString());
    try {
      (void)holder.Text();
      ADD_FAILURE() << "decoded";
    } catch (const platform::JsonException& e) {
      // The late failure must be indistinguishable from the early one, so a value has to carry
      // what the message needs until `Text` is called.
      EXPECT_EQ(e.Message(), strict);
    }
    if (c.member.empty()) {
      // One undecodable element leaves its sibling readable: the valid pair becomes U+1F600 in
      // UTF-8.
      EXPECT_EQ(document.Find("x")->Items()[0].Text(), "\xF0\x9F\x98\x80");
    }
  }
}

TEST(JsonMappingTest, ALoneSurrogateFailsOnlyInAMemberThatIsRead) {
  const json::ReadOptions deferred{.deferLoneSurrogates = true};
  // Unknown members are never decoded, at the top level or nested, so the record is built despite
  // two lone surrogates.
  auto sample = kSample.Deserialize(R"({"name":"n","extra":"\ud800","more":{"y":["\udc00"]}})", deferred);
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->Name, "n");
  // Here the bad string is an element of a mapped list, so it is read and the whole call fails.
  EXPECT_THROW(kSample.Deserialize(R"({"name":"n","tags":["a","\udfff"]})", deferred), platform::JsonException);
  EXPECT_THROW(kSample.Deserialize(R"({"name":"\ud800"})", deferred), platform::JsonException);
  // The same kind of unknown member fails without the option, because parsing then decodes every
  // string.
  EXPECT_THROW(kSample.Deserialize(R"({"name":"n","extra":"\ud800"})"), platform::JsonException);
}

TEST(JsonMappingTest, WritesEveryMemberInOrder) {
  // A value without a name is legal for an enum class and is written as the bare number 5, which
  // the reader would accept again. Absent tags are written as null and not left out.
  Sample s("n", static_cast<Color>(5), std::nullopt);
  EXPECT_EQ(kSample.Serialize(s, json::Layout::Compact), R"({"name":"n","color":5,"tags":null})");
  Sample t("n", Color::Green, std::vector<std::string>{"a"});
  EXPECT_EQ(kSample.Serialize(t, json::Layout::Compact), R"({"name":"n","color":"GREEN","tags":["a"]})");
}

}  // namespace
