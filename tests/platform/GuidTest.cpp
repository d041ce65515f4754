#include <gtest/gtest.h>

#include "platform/Exception.hpp"
#include "platform/Guid.hpp"

namespace {

constexpr const char* kCanonical = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(GuidTest, ParseAcceptsEveryConfigurationForm) {
  const std::vector<const char*> forms = {
      "0f8fad5bd9cb469fa16570867728950e",
      "0F8FAD5BD9CB469FA16570867728950E",
      "0f8fad5b-d9cb-469f-a165-70867728950e",
      "0F8FAD5B-D9CB-469F-A165-70867728950E",
      "{0f8fad5b-d9cb-469f-a165-70867728950e}",
      "(0f8fad5b-d9cb-469f-a165-70867728950e)",
      "{0x0f8fad5b,0xd9cb,0x469f,{0xa1,0x65,0x70,0x86,0x77,0x28,0x95,0x0e}}",
      "{0X0F8FAD5B, 0XD9CB, 0X469F, { 0XA1, 0X65, 0X70, 0X86, 0X77, 0X28, 0X95, 0X0E } }",
      "{0xf8fad5b,0xd9cb,0x469f,{0xa1,0x65,0x70,0x86,0x77,0x28,0x95,0xe}}",  // leading zeros may be left out
      "  0f8fad5b-d9cb-469f-a165-70867728950e\t\n",
      "\xC2\xA0{0f8fad5b-d9cb-469f-a165-70867728950e}\xE3\x80\x80",
      "{0x0f8fad5b,\xC2\xA0" "0xd9cb,0x469f,{0xa1,0x65,0x70,0x86,0x77,0x28,0x95,0x0e}\xE2\x80\x83}",
  };
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    EXPECT_EQ(platform::Guid::Parse(form).ToString(), kCanonical);
    EXPECT_TRUE(platform::Guid::TryParse(form).has_value());
  }
}

TEST(GuidTest, ParseRefusesMalformedText) {
  const std::vector<const char*> texts = {
      "",
      "   ",
      "0f8fad5bd9cb469fa16570867728950",    // 31 digits
      "0f8fad5bd9cb469fa16570867728950e0",  // 33 digits
      "0f8fad5b-d9cb-469f-a165-70867728950g",
      "0f8fad5b-d9cb-469fa-165-70867728950e",
      "0f8fad5b d9cb 469f a165 70867728950e",
      "{0f8fad5b-d9cb-469f-a165-70867728950e)",
      "{0f8fad5b-d9cb-469f-a165-70867728950e",
      "[0f8fad5b-d9cb-469f-a165-70867728950e]",
      "{0f8fad5bd9cb469fa16570867728950e}",
      "{0x0f8fad5b0,0xd9cb,0x469f,{0xa1,0x65,0x70,0x86,0x77,0x28,0x95,0x0e}}",  // 9 digits in the first field
      "{0x0f8fad5b,0xd9cb,0x469f,{0xa1,0x65,0x70,0x86,0x77,0x28,0x95}}",       // 7 bytes
      "{0x0f8fad5b,0xd9cb,0x469f,{0xa1,0x65,0x70,0x86,0x77,0x28,0x95,0x0e}",   // missing brace
      "{0x0f8fad5b,0xd9cb,0x469f,{0xa1,0x65,0x70,0x86,0x77,0x28,0x95,0x}}",
      "{0x0f8fad5b,d9cb,0x469f,{0xa1,0x65,0x70,0x86,0x77,0x28,0x95,0x0e}}",
      "+f8fad5b-d9cb-469f-a165-70867728950e",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(platform::Guid::TryParse(text).has_value());
    EXPECT_THROW(platform::Guid::Parse(text), platform::FormatException);
  }
}

TEST(GuidTest, ParseExactTakesOnlyTheHyphenatedForm) {
  EXPECT_EQ(platform::Guid::ParseExact("0F8FAD5B-D9CB-469F-A165-70867728950E").ToString(), kCanonical);
  for (const char* text : {"0f8fad5bd9cb469fa16570867728950e", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
                           " 0f8fad5b-d9cb-469f-a165-70867728950e", ""}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(platform::Guid::ParseExact(text), platform::FormatException);
  }
}

TEST(GuidTest, TextFormIsLowerCaseHyphenated) {
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xF0 + i);
  EXPECT_EQ(platform::Guid(bytes).ToString(), "f0f1f2f3-f4f5-f6f7-f8f9-fafbfcfdfeff");
  EXPECT_EQ(platform::Guid().ToString(), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(platform::Guid::Parse("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"), platform::Guid(bytes));
}

}  // namespace
