#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/Utilities/ApiTokenRedaction.hpp"

namespace {

using Trevasko::CryptoProviders::Notation::Utilities::ApiTokenRedaction;

TEST(ApiTokenRedactionTest, ShowsTheRequestWithoutTheToken) {
  struct Case {
    std::string input;
    std::string shown;
  };
  const std::vector<Case> cases = {
      // without a token member the text is shown as received
      {R"({"contractVersion": "1.0", "keyId": "p\u002Fs"})", R"({"contractVersion": "1.0", "keyId": "p\u002Fs"})"},
      {R"({"pluginConfig": {"ApiToken": "t", "ApiUrl": "u"}})",
       R"({"pluginConfig":{"ApiToken":"<RedactedApiToken>","ApiUrl":"u"}})"},
      {R"({"pluginConfig": {"aPiToKeN": {"nested": "t"}}})", R"({"pluginConfig":{"aPiToKeN":"<RedactedApiToken>"}})"},
      {R"({"pluginConfig": {"ApiToken": null}})", R"({"pluginConfig":{"ApiToken":"<RedactedApiToken>"}})"},
      // every occurrence: duplicate keys, duplicate pluginConfig members, misspelt container names
      {R"({"pluginConfig":{"ApiToken":"a","ApiToken":"b"},"pluginConfig":{"apitoken":"c"},"PluginConfig":{"APITOKEN":"d"}})",
       R"({"pluginConfig":{"ApiToken":"<RedactedApiToken>","ApiToken":"<RedactedApiToken>"},)"
       R"("pluginConfig":{"apitoken":"<RedactedApiToken>"},"PluginConfig":{"APITOKEN":"<RedactedApiToken>"}})"},
      // an escape in the key name is decoded before the comparison
      {R"({"pluginConfig":{"Api\u0054oken":"t"}})", R"({"pluginConfig":{"ApiToken":"<RedactedApiToken>"}})"},
      // letters that some case-insensitive comparisons fold to those of the key
      {"{\"pluginConfig\":{\"Ap\xC4\xB1To\xE2\x84\xAA" "en\":\"t\"}}",
       R"({"pluginConfig":{"Ap\u0131To\u212Aen":"<RedactedApiToken>"}})"},
      {R"({"pluginConfig": {"ApiTokens":"kept","Token":"kept"}})", R"({"pluginConfig": {"ApiTokens":"kept","Token":"kept"}})"},
      {R"({"keyId":"<Re>","pluginConfig":{"ApiToken":"t"}})",
       R"({"keyId":"\u003CRe\u003E","pluginConfig":{"ApiToken":"<RedactedApiToken>"}})"},
      // a proxy URL shows its user name, not its password
      {R"({"pluginConfig":{"httpProxy":"http://u:p%3Cw@127.0.0.1:3128"}})",
       R"({"pluginConfig":{"httpProxy":"http://u:***@127.0.0.1:3128"}})"},
      {R"({"pluginConfig": {"HttpProxy":"http://u@127.0.0.1:3128"}})", R"({"pluginConfig": {"HttpProxy":"http://u@127.0.0.1:3128"}})"},
      {R"({"pluginConfig":{"HttpProxy":"http://u:pw@h:1","ApiToken":"t"}})",
       R"({"pluginConfig":{"HttpProxy":"http://u:***@h:1","ApiToken":"<RedactedApiToken>"}})"},
      // also written without a scheme (which the URI parser refuses), and an API URL's password
      {R"({"pluginConfig":{"HttpProxy":"user:pw@host:3128"}})", R"({"pluginConfig":{"HttpProxy":"user:***@host:3128"}})"},
      {R"({"pluginConfig":{"apiurl":"https://user:pw@host/api/"}})",
       R"({"pluginConfig":{"apiurl":"https://user:***@host/api/"}})"},
      {R"({"pluginConfig":{"ApiUrl":"https://user:pw@host/api/")", "<unparseable input redacted>"},
      {"null", "null"},
      // not JSON: shown as is, unless it could spell the key
      {R"({"contractVersion":"1.0",)", R"({"contractVersion":"1.0",)"},
      {"", ""},
      {R"({"pluginConfig":{"ApiToken":"t")", "<unparseable input redacted>"},
      {R"({"pluginConfig":{"APITOKEN":"t",}})", "<unparseable input redacted>"},
      {R"({"pluginConfig":{"Api\u0054oken":"t")", "<unparseable input redacted>"},
      {"{\"pluginConfig\":{\"Ap\xC4\xB1Token\":\"t\"", "<unparseable input redacted>"},
      {"{\"keyId\":\"\xff\"}", "<unparseable input redacted>"},
      {R"({"pluginConfig":{"HTTPPROXY":"http://u:pw@h:1")", "<unparseable input redacted>"},
  };
  for (const auto& c : cases) EXPECT_EQ(ApiTokenRedaction::RedactInputJson(c.input), c.shown) << c.input;
}

}  // namespace
