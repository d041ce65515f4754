#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Base64.hpp"
#include "platform/SecretRegistry.hpp"
#include "platform/json/Json.hpp"

namespace {

using platform::SecretRegistry;
namespace json = platform::json;

// A token with every character class the JSON writer escapes, a carriage return and a NUL.
const std::string kToken = std::string("tok+SECRET&<a1>'b2`\"c3\r\0d4", 27);

std::string Quoted(std::string_view text) {
  std::string out;
  json::AppendQuoted(out, text);
  return out;
}

std::string Base64(std::string_view text) {
  return platform::Base64Encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string PercentEncoded(std::string_view text, bool upperHex) {
  const char* hex = upperHex ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

std::string Replace(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class SecretRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { SecretRegistry::Clear(); }
  void TearDown() override { SecretRegistry::Clear(); }
};

TEST_F(SecretRegistryTest, MasksEverySpellingOfASecret) {
  struct Case {
    std::string name;
    std::function<void()> registerSecrets;
    std::string text;
    std::string masked;
    bool json = false;  // masked as a JSON document
  };
  const std::string password = "pw-SECRET+m2n3&o4<p5";
  const std::string emoji = "SECRET\xF0\x9F\x98\x80-12";
  const std::string invalidUtf8 = "SECRET\xFF-abc";
  const std::vector<Case> cases = {
      {"nothing known: nothing changes", [] {}, "line with " + kToken, "line with " + kToken},
      {"raw, twice", [] { SecretRegistry::Register(kToken); }, "a " + kToken + " b " + kToken, "a *** b ***"},
      {"as the JSON writer escapes it", [] { SecretRegistry::Register(kToken); },
       "{\"m\":" + Quoted("x " + kToken + " y") + "}", "{\"m\":\"x *** y\"}"},
      {"JSON-escaped with lower-case hex", [] { SecretRegistry::Register(kToken); },
       Replace(Replace(Quoted(kToken), "\\u002B", "\\u002b"), "\\u003C", "\\u003c"), "\"***\""},
      {"escaped twice (a JSON text inside a JSON string)", [] { SecretRegistry::Register(kToken); },
       Quoted("{\"m\":" + Quoted(kToken) + "}"), Quoted("{\"m\":\"***\"}")},
      {"percent-encoded, upper-case hex", [] { SecretRegistry::Register(kToken); }, "u=" + PercentEncoded(kToken, true),
       "u=***"},
      {"percent-encoded, lower-case hex", [] { SecretRegistry::Register(kToken); }, "u=" + PercentEncoded(kToken, false),
       "u=***"},
      {"Base64, padded and not, both alphabets", [&] { SecretRegistry::Register(password); },
       Base64(password) + " " + Replace(Replace(Base64(password), "+", "-"), "/", "_"), "*** ***"},
      {"Base64 of data that holds the secret after one byte", [&] { SecretRegistry::Register(password); },
       Base64("x" + password + "yz"), Base64("x" + password + "yz").substr(0, 4) + "***" + Base64("x" + password + "yz").substr(28)},
      {"the Basic value of user and password", [] { SecretRegistry::RegisterBasicCredentials("sign-user", "pw"); },
       "Authorization: Basic " + Base64("sign-user:pw"), "Authorization: Basic ***"},
      {"a code point beyond the basic plane, as a surrogate pair", [&] { SecretRegistry::Register(emoji); },
       Quoted(emoji), "\"***\""},
      {"a byte that is not UTF-8, as the writer's replacement character", [&] { SecretRegistry::Register(invalidUtf8); },
       Quoted(invalidUtf8) + " " + invalidUtf8, "\"***\" ***"},
      {"the longest secret first", [] {
         SecretRegistry::Register("abcdefgh");
         SecretRegistry::Register("abcdefgh-ijkl");
       },
       "abcdefgh-ijkl abcdefgh", "*** ***"},
      {"plain text: a match that begins after a backslash takes the backslash along",
       [] { SecretRegistry::Register("tSECRET-99"); }, "C:\\tSECRET-99 {\"m\":\"x\\tSECRET-99\"}", "C:*** {\"m\":\"x***\"}"},
      {"JSON: the letter of an escape begins no secret", [] { SecretRegistry::Register("tSECRET-99"); },
       "{\"m\":\"x\\tSECRET-99\"}", "{\"m\":\"x\\tSECRET-99\"}", true},
      {"JSON: after an escaped backslash the match keeps it", [] { SecretRegistry::Register("tSECRET-99"); },
       "{\"m\":\"x\\\\tSECRET-99\"}", "{\"m\":\"x\\\\***\"}", true},
      {"a secret with two backslashes, raw and escaped", [] { SecretRegistry::Register("ab\\\\SECRET-1"); },
       "ab\\\\SECRET-1 " + Quoted("ab\\\\SECRET-1") + " " + Quoted(Quoted("ab\\\\SECRET-1")), "*** \"***\" " + Quoted("\"***\"")},
      {"JSON: a secret never begins among the digits of an escape",
       [] { SecretRegistry::RegisterBasicCredentials("sign-user", "pw-SECRET+m2n3"); },
       "{\"m\":\"\\uB20c2lnbi11c2VyOnB3LVNFQ1JFVCttMm4z\"}",
       // the groups of the password alone still go
       "{\"m\":\"\\uB20c2lnbi11c2VyOnB3***\"}", true},
      {"JSON: only inside strings, never across one's end", [] {
         SecretRegistry::Register("17171717");
         SecretRegistry::Register("x\",\"y-SECRET");
       },
       "{\"Timestamp\":1717171717,\"Id\":\"17171717\",\"a\":\"x\",\"y-SECRET\",\"b\":" + Quoted("x\",\"y-SECRET") + "}",
       "{\"Timestamp\":1717171717,\"Id\":\"***\",\"a\":\"x\",\"y-SECRET\",\"b\":\"***\"}", true},
      {"shorter than the minimum: left alone", [] { SecretRegistry::Register("pw-1234"); }, "pw-1234 " + Base64("pw-1234"),
       "pw-1234 " + Base64("pw-1234")},
      {"URL credentials: password and user information, decoded and as written",
       [] { SecretRegistry::RegisterUriCredentials("http://proxy-user:px%2BSECRET%3C1@127.0.0.1:3128"); },
       "px+SECRET<1 px%2BSECRET%3C1 proxy-user:px%2BSECRET%3C1@", "*** *** ***@"},
      {"URL credentials without a scheme", [] { SecretRegistry::RegisterUriCredentials("user:pxSECRET99@host:3128"); },
       "{\"HttpProxy\":\"user:pxSECRET99@host:3128\"}", "{\"HttpProxy\":\"***@host:3128\"}"},
      {"a short URL password: the user information still hides it", [] { SecretRegistry::RegisterUriCredentials("https://someuser:pw@host/api/"); },
       "https://someuser:pw@host/api/", "https://***@host/api/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SecretRegistry::Clear();
    c.registerSecrets();
    EXPECT_EQ(c.json ? SecretRegistry::MaskJson(c.text) : SecretRegistry::Mask(c.text), c.masked);
  }
}

TEST_F(SecretRegistryTest, MaskedJsonStaysJson) {
  // Documents as the plugin writes them, the secret placed at every kind of position.
  SecretRegistry::Register(kToken);
  SecretRegistry::Register("nSECRET\\u0041-7");
  SecretRegistry::Register("q\"SECRET\\\\-8");
  const std::vector<std::string> values = {kToken,         "\\" + kToken, "\\\\" + kToken + "\\",
                                           "x\n" + kToken + "\"", "nSECRET\\u0041-7", "\\nSECRET\\u0041-7\\",
                                           "q\"SECRET\\\\-8\"q\"SECRET\\\\-8"};
  for (const std::string& value : values) {
    SCOPED_TRACE(Quoted(value));
    json::Value document = json::Value::Object();
    document.Add("errorMessage", json::Value::String(value));
    document.Add("nested", json::Value::String(json::Serialize(document, json::Layout::Compact)));
    for (auto layout : {json::Layout::Compact, json::Layout::Indented}) {
      const std::string masked = SecretRegistry::MaskJson(json::Serialize(document, layout));
      json::Value parsed;
      ASSERT_NO_THROW(parsed = json::Parse(masked)) << masked;
      for (const auto& [name, member] : parsed.Members())
        EXPECT_EQ(member.Text().find("SECRET"), std::string::npos) << name << ": " << member.Text();
    }
  }
}

}  // namespace
