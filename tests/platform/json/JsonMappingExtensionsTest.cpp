/*
 * Covers the JSON mapping's enumerations read by name without regard to letter case, its defaults
 * for missing members and its store for members that no field claims. The enumeration tests turn
 * each read into a short outcome string, so that values and refusals fit in one table. The record
 * test reads a document, inspects the object and writes it back.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/Exception.hpp"
#include "platform/json/Json.hpp"
#include "platform/json/JsonMapping.hpp"

namespace json = platform::json;

namespace {

enum class Kind { First = 0, Second = 1 };
// Defined before kOpen, which uses it during its own initialisation; within one source file such
// constants are initialised from top to bottom.
const json::Enum<Kind> kKindNames{{{Kind::First, "First"}, {Kind::Second, "Second"}}, json::EnumText::NameAnyCase, "Kind"};

struct Open {
  std::optional<std::string> Name;
  // Three states matter here: a missing member gives an empty list, null gives no list, and an
  // array gives its items.
  std::optional<std::vector<std::string>> Tags = std::vector<std::string>{};
  Kind Which = Kind::First;
  json::ExtensionMemberList Rest;
};

// The order of the fields is the order of writing, and the extension members follow after them.
const auto kOpen = json::Record<Open>(
    json::Field("name", json::String(), &Open::Name),
    json::Field("tags", json::DefaultWhenMissing(json::List<json::String>(), std::vector<std::string>{}), &Open::Tags),
    json::Field("which", kKindNames, &Open::Which), json::ExtensionMembers(&Open::Rest));

// The value read from the JSON text, as its number, or "json" for a refusal.
std::string ReadOutcome(const json::Enum<Kind>& codec, const std::string& text) {
  const json::Value v = json::Parse(text);
  try {
    // The number is returned instead of the name because values without a name are accepted too: 7
    // gives "7".
    return std::to_string(static_cast<int>(codec.Read(&v, "$.which")));
  } catch (const platform::JsonException&) {
    return "json";
  }
}

TEST(JsonMappingExtensionsTest, NameAnyCaseEnumerations) {
  struct Case {
    std::string json;
    std::string outcome;
  };
  // An unquoted number is taken as the value, but the same digits in quotes are refused in this
  // mode.
  const std::vector<Case> cases = {
      {R"("Second")", "1"}, {R"("second")", "1"}, {R"("SECOND")", "1"}, {"1", "1"}, {"7", "7"},
      {R"(" Second")", "json"}, {R"("1")", "json"}, {R"("Third")", "json"}, {"null", "json"}, {"1.5", "json"},
      {"\"\xC2\xA0Second\"", "json"},  // untrimmed
  };
  for (const auto& c : cases) EXPECT_EQ(ReadOutcome(kKindNames, c.json), c.outcome) << c.json;
}

TEST(JsonMappingExtensionsTest, NameIgnoreCaseEnumerationsDropWhiteSpaceAround) {
  const json::Enum<Kind> names{{{Kind::First, "First"}, {Kind::Second, "Second"}}, json::EnumText::NameIgnoreCase, "Kind"};
  struct Case {
    std::string json;
    std::string outcome;
  };
  // The raw bytes are a no-break space (C2 A0), a line separator (E2 80 A8), an ideographic space
  // (E3 80 80) and an em space (E2 80 83), all removed at the ends. Unlike NameAnyCase, this mode
  // also reads a number in quotes, so "+7" gives 7. White space inside a name is still refused.
  const std::vector<Case> cases = {
      {R"("second")", "1"},
      {R"(" \tSECOND\n")", "1"},
      {"\"\xC2\xA0second\xE2\x80\xA8\"", "1"},
      {"\"\xE3\x80\x80+7\xE2\x80\x83\"", "7"},
      {"\"\xE2\x80\x8BSecond\"", "json"},  // zero-width space is no white space
      {R"("Sec ond")", "json"},
      {R"("  ")", "json"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadOutcome(names, c.json), c.outcome) << c.json;
}

TEST(JsonMappingExtensionsTest, DefaultsForMissingMembersAndExtensionMembers) {
  // The second z replaces the value of the first but keeps its place, so Rest holds z, a and Name
  // rather than four entries. Name differs from the field name in letter case, so it lands in Rest
  // and its null leaves the field at "n".
  auto read = kOpen.Deserialize(R"({"z":1,"name":"n","a":{"b":[true]},"z":"last","Name":null})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Name, "n");
  ASSERT_TRUE(read->Tags);  // missing: the default, not absent
  EXPECT_TRUE(read->Tags->empty());
  ASSERT_EQ(read->Rest.size(), 3u);
  EXPECT_EQ(read->Rest[0].first, "z");
  EXPECT_EQ(read->Rest[0].second.Text(), "last");
  EXPECT_EQ(read->Rest[1].first, "a");
  EXPECT_EQ(read->Rest[2].first, "Name");
  // The input had neither tags nor which, yet both are written, from the values the object now
  // holds.
  EXPECT_EQ(kOpen.Serialize(*read, json::Layout::Compact),
            R"({"name":"n","tags":[],"which":"First","z":"last","a":{"b":[true]},"Name":null})");

  auto nulled = kOpen.Deserialize(R"({"tags":null})");
  EXPECT_FALSE(nulled->Tags);  // null: absent
  EXPECT_TRUE(nulled->Rest.empty());
  EXPECT_EQ(kOpen.Serialize(*nulled, json::Layout::Compact), R"({"name":null,"tags":null,"which":"First"})");
}

}  // namespace
