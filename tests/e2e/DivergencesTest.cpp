// The reading and writing rules at the edges, through the real binary: letter case of the command
// word and of pluginConfig keys (Unicode's simple case mappings), request members that hold a
// lone surrogate, byte-order marks of the configuration file, escapes of a non-ASCII ApiUrl path,
// the encodings of a channel's chain entries, and the signature check of a channel without chain.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/Channel.hpp"
#include "tests/support/FakeSignService.hpp"
#include "tests/support/FakeTrevaskoApi.hpp"
#include "tests/support/Process.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestCa.hpp"

namespace {

using Json = nlohmann::ordered_json;
using testsupport::Bytes;
using testsupport::KeyType;
using testsupport::RunResult;
using testsupport::ScriptedResponse;

// A DER certificate (longer than 255 bytes) with the outer length in a longer form than DER allows.
Bytes WithLongLength(const Bytes& der) {
  EXPECT_EQ(der.at(1), 0x82);
  Bytes ber = {0x30, 0x83, 0x00};
  ber.insert(ber.end(), der.begin() + 2, der.end());
  return ber;
}

// The same with an indefinite outer length.
Bytes WithIndefiniteLength(const Bytes& der) {
  Bytes ber = {0x30, 0x80};
  ber.insert(ber.end(), der.begin() + 4, der.end());
  ber.insert(ber.end(), {0x00, 0x00});
  return ber;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct Case {
  std::string name;
  std::string command;
  std::string request;
  testsupport::Environment environment = {};
  std::string errorCode = {};     // empty: success
  std::string errorMessage = {};
  std::function<void(const RunResult&)> check = {};
};

class DivergencesTest : public ::testing::Test {
 protected:
  void SetUp() override { ca_.WriteCaBundle(dir_.Path() / "ca.pem"); }

  // A channel for an EC P-256 leaf whose chain entries are `chain` (given the leaf, the
  // intermediate and the root).
  std::filesystem::path Channel(const std::string& name,
                                const std::function<std::vector<Bytes>(const testsupport::Certificate&)>& chain) {
    const testsupport::Certificate leaf = ca_.IssueLeaf(KeyType::EcP256);
    const std::string certificateId = signService_.AddCertificate(leaf.key);
    const auto path = dir_.Path() / name;
    testsupport::WriteChannelInput(path, testsupport::ChannelInput(signService_, certificateId, leaf, chain(leaf)));
    leaves_.push_back(leaf);
    return path;
  }
  std::vector<Bytes> FullChain(const testsupport::Certificate& leaf) const {
    return {leaf.der, ca_.Intermediate().der, ca_.Root().der};
  }

  std::filesystem::path ConfigFile(const std::string& name, const std::string& text) const {
    const auto path = dir_.Path() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  RunResult Run(const Case& c) const {
    testsupport::RunOptions options;
    options.argv = {TREVASKO_PLUGIN_PATH, c.command};
    options.environment = testsupport::MinimalEnvironment(dir_);
    auto& env = *options.environment;
    env["SSL_CERT_FILE"] = (dir_.Path() / "ca.pem").string();
    env["TREVASKO_LOG_FILE_DIRECTORY"] = (dir_.Path() / "logs").string();
    env["TREVASKO_API_TOKEN"] = api_.ApiToken();
    env["TREVASKO_ORGANIZATION_ID"] = api_.OrganizationId();
    env["TREVASKO_API_URL"] = api_.ApiUrl();
    for (const auto& [name, value] : c.environment) env[name] = value;
    options.stdinText = c.request;
    return testsupport::Run(options);
  }

  static std::string Describe(const std::string& keyId) {
    return Json{{"contractVersion", "1.0"}, {"keyId", keyId}}.dump();
  }
  static std::string Sign(const std::string& keyId) {
    return Json{{"contractVersion", "1.0"}, {"keyId", keyId}, {"keySpec", "EC-256"}, {"hashAlgorithm", "SHA-256"},
                {"payload", "cGF5bG9hZA=="}}
        .dump();
  }

  testsupport::TempDir dir_;
  testsupport::TestCa ca_;
  testsupport::FakeSignService signService_{ca_};
  // Its operations lie below a path that holds a non-ASCII character, as it arrives escaped.
  testsupport::FakeTrevaskoApi api_{ca_, [] {
                                      testsupport::FakeTrevaskoApiOptions o;
                                      o.basePath = "/caf%C3%A9/";
                                      return o;
                                    }()};
  std::vector<testsupport::Certificate> leaves_;
};

TEST_F(DivergencesTest, TheEdgesOfTheReadingAndWritingRules) {
  const auto describeChannel = Channel("describe", [&](const auto& leaf) { return FullChain(leaf); });
  const auto encodedChannel = Channel("encoded", [&](const testsupport::Certificate& leaf) {
    return std::vector<Bytes>{Text(leaf.Pem()), WithLongLength(ca_.Intermediate().der), WithIndefiniteLength(ca_.Root().der)};
  });
  const testsupport::Certificate encodedLeaf = leaves_.back();
  const auto emptyChainChannel = Channel("empty-chain", [](const auto&) { return std::vector<Bytes>{}; });
  const testsupport::Certificate apiLeaf = ca_.IssueLeaf(KeyType::EcP384, "Signing policy");
  api_.AddSigningPolicy(testsupport::ApiSigningPolicy::For("my-project", "policy", apiLeaf,
                                                           {apiLeaf.der, ca_.Intermediate().der, ca_.Root().der}));
  const auto oneMark = ConfigFile("one-mark.json", "\xEF\xBB\xBF{\"ProjectSlug\": \"p\"}");
  const auto twoMarks = ConfigFile("two-marks.json", "\xEF\xBB\xBF\xEF\xBB\xBF{\"ProjectSlug\": \"p\"}");
  const std::string apiUrlWithCafe =
      api_.ApiUrl().substr(0, api_.ApiUrl().size() - std::string("caf%C3%A9/").size()) + "caf\xC3\xA9/";

  const std::vector<Case> cases = {
      // The command word is lower-cased with Unicode's simple case mapping.
      {"a capital U with diaeresis in the command word", "\xC3\x9C" "BER", "", {}, "VALIDATION_ERROR",
       "Unknown command '\xC3\xBC" "ber'.",
       [](const RunResult& r) { EXPECT_NE(r.stderrText.find("\\u00FCber"), std::string::npos) << r.stderrText; }},
      {"the Kelvin sign in the command word", "DESCRIBE-\xE2\x84\xAA" "EY", Describe(describeChannel.string()), {}, "", "",
       [&](const RunResult& r) {
         EXPECT_EQ(Json::parse(r.stdoutText), (Json{{"keyId", describeChannel.string()}, {"keySpec", "EC-256"}}));
       }},
      // The invariant rules keep the two Turkish letters: neither turns into an ASCII letter.
      {"the Turkish capital I with dot in the command word", "GET-PLUG\xC4\xB0N-METADATA", "", {}, "VALIDATION_ERROR",
       "Unknown command 'get-plug\xC4\xB0n-metadata'."},
      // pluginConfig keys are folded with the same mapping.
      {"pluginConfig keys that differ in the case of a non-ASCII letter", "describe-key",
       Json{{"contractVersion", "1.0"}, {"keyId", "my-project/policy"}, {"pluginConfig", {{"\xC3\xA9", "1"}, {"\xC3\x89", "2"}}}}
           .dump(),
       {}, "ERROR", "An item with the same key has already been added. Key: \xC3\x89"},
      {"a pluginConfig key with a dotless i is not ApiUrl", "describe-key",
       Json{{"contractVersion", "1.0"}, {"keyId", "my-project/policy"}, {"pluginConfig", {{"Ap\xC4\xB1Url", "not a url"}}}}.dump(),
       {}, "VALIDATION_ERROR", "Unknown pluginConfig parameter(s): 'Ap\xC4\xB1Url'."},
      // A member that no record has is skipped whatever its value; a member that is read fails.
      {"an unknown member holding a lone surrogate", "describe-key",
       R"({"contractVersion":"1.0","keyId":")" + describeChannel.string() + R"(","x":"\ud800","y":["\udc00"]})", {}, "", "",
       [&](const RunResult& r) { EXPECT_EQ(Json::parse(r.stdoutText)["keySpec"], "EC-256"); }},
      {"a known member holding a lone surrogate", "describe-key", R"({"contractVersion":"1.0","keyId":"\ud800"})", {},
       "VALIDATION_ERROR",
       "parse error at line 1, column 41: syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF "
       "must be followed by U+DC00..U+DFFF"},
      {"a pluginConfig value holding a lone surrogate", "describe-key",
       R"({"contractVersion":"1.0","keyId":"p/s","pluginConfig":{"ApiUrl":"\udc00"}})", {}, "VALIDATION_ERROR",
       "parse error at line 1, column 71: syntax error while parsing value - invalid string: surrogate U+DC00..U+DFFF "
       "must follow U+D800..U+DBFF"},
      // The configuration file may begin with one byte-order mark, not with two.
      {"a configuration file with one byte-order mark", "get-plugin-metadata", "", {{"TREVASKO_CONFIG_FILE", oneMark.string()}},
       "", ""},
      {"a configuration file with two byte-order marks", "get-plugin-metadata", "",
       {{"TREVASKO_CONFIG_FILE", twoMarks.string()}}, "ERROR",
       "Configuration exception: config file '" + twoMarks.string() +
           "' is not a valid JSON document: '0xEF' is an invalid start of a value."},
      // A non-ASCII ApiUrl path goes out with upper-case escapes, as the slugs and GUIDs do.
      {"an ApiUrl path with a non-ASCII character", "describe-key", Describe("my-project/policy"),
       {{"TREVASKO_API_URL", apiUrlWithCafe}}, "", "",
       [&](const RunResult& r) {
         EXPECT_EQ(Json::parse(r.stdoutText)["keySpec"], "EC-384");
         const auto requests = api_.Requests();
         ASSERT_EQ(requests.size(), 1u);
         EXPECT_EQ(requests[0].path, "/caf%C3%A9/v1/" + api_.OrganizationId() + "/Cryptoki/MySigningPolicies");
       }},
      // Chain entries in PEM and BER come back as DER.
      {"chain entries in PEM, in BER with a long length and with an indefinite length", "generate-signature",
       Sign(encodedChannel.string()), {}, "", "",
       [&](const RunResult& r) {
         const Json response = Json::parse(r.stdoutText);
         EXPECT_EQ(response["certificateChain"],
                   (Json{testsupport::Base64Encode(encodedLeaf.der), testsupport::Base64Encode(ca_.Intermediate().der),
                         testsupport::Base64Encode(ca_.Root().der)}));
         const auto entries = testsupport::ReadChannelOutput(encodedChannel);
         ASSERT_EQ(entries.size(), 1u);
         EXPECT_EQ(entries[0]["Result"], "Ok");
       }},
      // The signature check knows the key from the key spec, with no chain to look at.
      {"an empty chain and a signature too short for the key spec", "generate-signature", Sign(emptyChainChannel.string()), {},
       "ERROR", "The signing service returned a signature of 3 bytes, but the key spec EC-256 gives signatures of 64 bytes.",
       [&](const RunResult&) {
         const auto entries = testsupport::ReadChannelOutput(emptyChainChannel);
         ASSERT_EQ(entries.size(), 1u);
         EXPECT_EQ(entries[0]["Result"], "Error");
         EXPECT_EQ(entries[0]["ErrorCode"],
                   (Json{{"Code", 5}, {"Name", "Error"}, {"SignServiceErrorType", nullptr}, {"SignServiceStatusCode", nullptr}}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api_.ClearRequests();
    signService_.SetFallback(std::nullopt);
    if (c.name.starts_with("an empty chain")) signService_.Enqueue(ScriptedResponse::Json(200, R"({"Signature":"AAEC"})"));
    const RunResult r = Run(c);
    if (c.errorCode.empty()) {
      EXPECT_EQ(r.exitCode, 0) << testsupport::Describe(r);
      EXPECT_EQ(r.stderrText, "");
    } else {
      EXPECT_EQ(r.exitCode, 1) << testsupport::Describe(r);
      EXPECT_EQ(r.stdoutText, "");
      const Json error = Json::parse(r.stderrText);
      EXPECT_EQ(error["errorCode"], c.errorCode);
      EXPECT_EQ(error["errorMessage"], c.errorMessage);
    }
    if (c.check) c.check(r);
  }
}

}  // namespace
