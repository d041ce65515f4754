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
      // Every character that carries bits of the secret goes, the one it shares with the byte
      // before it too.
      {"Base64 of data that holds the secret after one byte", [&] { SecretRegistry::Register(password); },
       Base64("x" + password + "yz"), Base64("x" + password + "yz").substr(0, 1) + "***" + Base64("x" + password + "yz").substr(28)},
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
       // the characters of the password alone still go
       "{\"m\":\"\\uB20c2lnbi11c2VyO***\"}", true},
      {"JSON: only inside strings, never across one's end", [] {
         SecretRegistry::Register("17171717");
         SecretRegistry::Register("x\",\"y-SECRET");
       },
       "{\"Timestamp\":1717171717,\"Id\":\"17171717\",\"a\":\"x\",\"y-SECRET\",\"b\":" + Quoted("x\",\"y-SECRET") + "}",
       "{\"Timestamp\":1717171717,\"Id\":\"***\",\"a\":\"x\",\"y-SECRET\",\"b\":\"***\"}", true},
      {"Base64 of data that shares only a part of a secret: left alone", [] { SecretRegistry::Register("Signer01"); },
       Base64("CN=Signer, O=Test") + " " + Base64("xCN=Signer") + " " + Base64("xyCN=Signer0"),
       Base64("CN=Signer, O=Test") + " " + Base64("xCN=Signer") + " " + Base64("xyCN=Signer0")},
      {"a percent sign of the secret: each form exactly", [] { SecretRegistry::Register("tok%41SECRET-12"); },
       "a tok%2541SECRET-12 b tok%41SECRET-12 c tokASECRET-12 d tok%2541SECRET%2D12",
       "a *** b *** c tokASECRET-12 d ***"},
      {"an overlong sequence, as the writer writes it and as written raw",
       [] { SecretRegistry::Register("Abcd\xC0\x80" "fgh1234"); },
       "token " + Quoted("Abcd\xC0\x80" "fgh1234") + " token Abcd\\uFFFDfgh1234 end Abcd\xC0\x80" "fgh1234",
       "token \"***\" token *** end ***"},
      {"a surrogate encoded in UTF-8, as the writer writes it", [] { SecretRegistry::Register("Abcd\xED\xA0\x80" "fgh1234"); },
       "{\"m\":" + Quoted("x Abcd\xED\xA0\x80" "fgh1234") + "}", "{\"m\":\"x ***\"}", true},
      {"plain text: a stray backslash before the letter that begins an escaped secret",
       [] { SecretRegistry::Register("tok+SECRET-99"); }, "C:\\" + Quoted("tok+SECRET-99").substr(1),
       "C:***\""},
      {"runs of backslashes are left as they are", [] { SecretRegistry::Register("tSECRET-99"); },
       std::string(1000, '\\') + "x " + std::string(1001, '\\') + "tSECRET-99 " + std::string(999, '\\'),
       std::string(1000, '\\') + "x " + std::string(1000, '\\') + "*** " + std::string(999, '\\')},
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

// Base64 at each of the three alignments of a secret in longer data, padded or not: every
// character that carries a bit of the secret is masked, and nothing else.
TEST_F(SecretRegistryTest, MasksTheBase64CharactersOfASecretAtEachAlignment) {
  const std::string secret = "pw-SECRET+m2n3&o4<p5";
  SecretRegistry::Register(secret);
  for (std::size_t before = 0; before < 3; ++before)
    for (std::size_t after = 0; after < 3; ++after) {
      SCOPED_TRACE(std::to_string(before) + " bytes before, " + std::to_string(after) + " after");
      const std::string encoded = Base64(std::string(before, 'x') + secret + std::string(after, 'y'));
      const std::size_t first = before * 8 / 6, last = ((before + secret.size()) * 8 - 1) / 6;
      std::size_t end = last + 1;
      while (end < encoded.size() && encoded[end] == '=' && after == 0) ++end;
      const std::string text = "[" + encoded + "]";
      std::string masked = text;
      masked.replace(1 + first, end - first, "***");
      EXPECT_EQ(SecretRegistry::Mask(text), masked);
    }
}

// Base64 broken into lines as MIME writes it (76 characters and CR LF), raw and JSON-escaped.
TEST_F(SecretRegistryTest, MasksBase64BrokenIntoLines) {
  const std::string secret = "pw-SECRET+m2n3&o4<p5";
  SecretRegistry::Register(secret);
  const std::string encoded = Base64(std::string(50, 'a') + secret + std::string(30, 'b'));
  const std::string wrapped = encoded.substr(0, 76) + "\r\n" + encoded.substr(76);
  // The secret's bits lie in characters 66 to 93, across the line break.
  const std::string masked = wrapped.substr(0, 66) + "***" + wrapped.substr(96);
  EXPECT_EQ(SecretRegistry::Mask(wrapped), masked);
  std::string quoted = Quoted(wrapped.substr(96));
  quoted.replace(0, 1, wrapped.substr(0, 66) + "***");
  EXPECT_EQ(SecretRegistry::Mask(Quoted(wrapped)), std::string(1, '"') + quoted);
  EXPECT_EQ(SecretRegistry::MaskJson(std::string("{\"m\":") + Quoted(wrapped) + "}"), std::string("{\"m\":\"") + quoted + "}");
}

// Secrets too large for the automaton's table of moves, two of them sharing a long beginning
// and one that repeats itself: each is found whole in every reading, and only where it is whole.
TEST_F(SecretRegistryTest, MasksLargeSecretsThatShareABeginning) {
  std::string first(10000, 'a');
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<char>('!' + (i * 7919) % 90);
  const std::string second = first.substr(0, 6000) + "+second-tail";
  const std::string periodic = [] {
    std::string text;
    while (text.size() < 9000) text += "ab";
    return text;
  }();
  for (const auto& secret : {first, second, periodic}) SecretRegistry::Register(secret);
  EXPECT_EQ(SecretRegistry::Mask("<" + first + ">"), "<***>");
  EXPECT_EQ(SecretRegistry::Mask("<" + second + ">"), "<***>");
  EXPECT_EQ(SecretRegistry::Mask("<" + first.substr(0, 9999) + ">"), "<" + first.substr(0, 9999) + ">");
  EXPECT_EQ(SecretRegistry::Mask("<" + periodic + "ab>"), "<***>");
  EXPECT_EQ(SecretRegistry::Mask(Quoted("x " + second + " y")), "\"x *** y\"");
  EXPECT_EQ(SecretRegistry::MaskJson("{\"m\":" + Quoted(first) + "}"), "{\"m\":\"***\"}");
  const std::string encoded = Base64("xy" + second);
  EXPECT_EQ(SecretRegistry::Mask(encoded), encoded.substr(0, 2) + "***");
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
