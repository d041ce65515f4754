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
  doc.Add("empty", json::Value::Array());
  doc.Add("none", json::Value::Object());
  doc.Add("n", json::Value::Null());
  EXPECT_EQ(json::Serialize(doc, json::Layout::Indented),
            "{\n  \"name\": \"trevasko\",\n  \"versions\": [\n    \"1.0\"\n  ],\n  \"empty\": [],\n"
            "  \"none\": {},\n  \"n\": null\n}");
  EXPECT_EQ(json::Serialize(doc, json::Layout::Compact),
            R"({"name":"trevasko","versions":["1.0"],"empty":[],"none":{},"n":null})");
}

TEST(JsonReaderTest, RefusesMalformedDocuments) {
  std::string deep65(65, '[');
  deep65 += std::string(65, ']');
  std::string deep64(64, '[');
  deep64 += std::string(64, ']');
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

TEST(JsonReaderTest, OptionsAllowCommentsAndByteOrderMarkButNeverTrailingCommas) {
  json::ReadOptions lenient{.allowComments = true, .skipByteOrderMark = true};
  EXPECT_EQ(json::Parse("\xEF\xBB\xBF// c\n{/* x */\"a\": 1}", lenient).Find("a")->Text(), "1");
  EXPECT_THROW(json::Parse("{\"a\": 1,}", lenient), platform::JsonException);
}

TEST(JsonReaderTest, KeepsNumberTextAndDuplicates) {
  auto v = json::Parse(R"({"a": 1.50, "b": -3, "c": 1E5, "a": "last"})");
  EXPECT_EQ(v.Members().size(), 4u);
  EXPECT_EQ(v.Find("b")->Text(), "-3");
  EXPECT_EQ(v.Find("c")->Text(), "1E5");
  EXPECT_EQ(v.Find("a")->Text(), "last");
  EXPECT_EQ(json::Parse(R"({"a": 1.50})").Find("a")->Text(), "1.50");
}

enum class Color { Red = 0, Green = 1 };

struct Sample {
  Sample(std::optional<std::string> name, Color color, std::optional<std::vector<std::string>> tags)
      : Name(platform::ThrowIfNull(name, "Name")), Colour(color), Tags(std::move(tags)) {}
  std::string Name;
  Color Colour;
  std::optional<std::vector<std::string>> Tags;
};

const json::Enum<Color> kColor{{{Color::Red, "RED"}, {Color::Green, "GREEN"}}, json::EnumText::WrittenForm, "Color"};
const auto kSample = json::Record<Sample>(json::Field("name", json::String(), &Sample::Name),
                                          json::Field("color", kColor, &Sample::Colour),
                                          json::Field("tags", json::List<json::String>(), &Sample::Tags));

TEST(JsonMappingTest, ReadsThroughTheConstructor) {
  struct Case {
    std::string text;
    std::string outcome;  // "ok:<name>:<color>", "json", "null:<member>"
  };
  const std::vector<Case> cases = {
      {R"({"name":"n","color":"GREEN"})", "ok:n:1"},
      {R"({"name":"n"})", "ok:n:0"},                       // missing enumeration: value 0
      {R"({"name":"n","color":" GREEN "})", "ok:n:1"},     // trimmed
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
      {R"([])", "json"},
  };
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
  EXPECT_FALSE(kSample.Deserialize("null").has_value());
}

TEST(JsonMappingTest, WritesEveryMemberInOrder) {
  Sample s("n", static_cast<Color>(5), std::nullopt);
  EXPECT_EQ(kSample.Serialize(s, json::Layout::Compact), R"({"name":"n","color":5,"tags":null})");
  Sample t("n", Color::Green, std::vector<std::string>{"a"});
  EXPECT_EQ(kSample.Serialize(t, json::Layout::Compact), R"({"name":"n","color":"GREEN","tags":["a"]})");
}

}  // namespace
