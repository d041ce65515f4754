// How the plugin reads what arrives from outside, run as Notation runs it: requests, the
// configuration file, channel files and the answers of both servers, against the real fakes.
// A NUL byte is never JSON, a number no double holds is harmless where nobody reads it, a key id
// with a NUL byte names no directory, and white space around enumeration texts is every
// Unicode White_Space character, as everywhere else in the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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
using testsupport::FakeTrevaskoApi;
using testsupport::RunResult;
using testsupport::ScriptedResponse;
using Operation = FakeTrevaskoApi::Operation;

// NulAt puts the position in front of this text, so a case has to supply only the column.
constexpr const char* kNulMessage = ": syntax error - a NUL byte is not allowed in JSON text";
// The NUL is built by count because a string made from a literal starting with \0 would stop there
// and be empty. With the text after it, the tail is eight bytes long.
const std::string kNulTail = std::string(1, '\0') + "garbage";

// Runs the plugin as a separate process against one certificate authority and one fake sign
// service shared by the whole suite, and a temporary directory and REST fake that belong to each
// test. The helpers splice raw text into otherwise good JSON, since the texts under test are ones
// a JSON library would not write. NewApi must have run before LookupAnswer, and MakeChannel before
// SignAnswer, because the answers are built from the leaf those calls store.
class InputReadingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The authority comes first because the sign service is constructed from it; the teardown
    // deletes them in the opposite order.
    ca_ = new testsupport::TestCa();
    signService_ = new testsupport::FakeSignService(*ca_);
  }
  static void TearDownTestSuite() {
    delete signService_;
    delete ca_;
    signService_ = nullptr;
    ca_ = nullptr;
  }

  // The sign service outlives each test, so its scripted answer and recorded requests are cleared
  // here. Otherwise an answer signed for an earlier channel, or an earlier request, would show up
  // in this test.
  void SetUp() override {
    ca_->WriteCaBundle(dir_ / "ca.pem");
    signService_->SetFallback(std::nullopt);
    signService_->ClearRequests();
    NewApi();
  }

  // A fresh fake of the REST API with the policy "my-project/p" of a new EC-256 leaf.
  void NewApi() {
    // Replacing the fake also drops its queued answers and recorded requests. Run asks for the
    // address on every call, so the next run reaches the new one.
    api_ = std::make_unique<FakeTrevaskoApi>(*ca_);
    apiLeaf_ = ca_->IssueLeaf(testsupport::KeyType::EcP256, "Signing p");
    policy_ = testsupport::ApiSigningPolicy::For("my-project", "p", *apiLeaf_,
                                                 {apiLeaf_->der, ca_->Intermediate().der, ca_->Root().der});
    api_->AddSigningPolicy(*policy_);
  }

  // The lookup's answer for the policy, its member object ending in `moreMembers` (raw JSON text
  // such as ,"future":1e400), followed by `tail`.
  std::string LookupAnswer(const std::string& moreMembers, const std::string& tail = {}) const {
    // The dumped object ends in a brace, which is removed so that raw text can go in before it is
    // put back: {"a":1} with ,"b":2 becomes {"a":1,"b":2}. The extra text must therefore start
    // with a comma or be empty.
    std::string policy = policy_->ToJson().dump();
    policy.pop_back();
    return R"({"signingPolicies":[)" + policy + moreMembers + "}]}" + tail;
  }

  // A channel of a new EC-256 leaf at the fake sign service; its compact input text is followed
  // by `tail`.
  std::filesystem::path MakeChannel(const std::string& name, const std::function<void(Json&)>& edit = {},
                                    const std::string& tail = {}) {
    // The leaf is kept in the fixture because SignAnswer signs with its key. A second call
    // replaces it, so an answer fits only the channel made last.
    channelLeaf_ = ca_->IssueLeaf(testsupport::KeyType::EcP256);
    const std::string certificateId = signService_->AddCertificate(channelLeaf_->key);
    Json input = testsupport::ChannelInput(*signService_, certificateId, *channelLeaf_,
                                           {channelLeaf_->der, ca_->Intermediate().der, ca_->Root().der});
    // The edit works on the parsed input and can only produce valid JSON; the tail is added after
    // the dump and may hold anything, even a NUL byte.
    if (edit) edit(input);
    const auto path = dir_ / name;
    testsupport::WriteChannelInputText(path, input.dump() + tail);
    return path;
  }

  // The sign service's success answer for `payload_` signed with the channel's key, with more
  // members and a tail as above.
  std::string SignAnswer(const std::string& moreMembers, const std::string& tail = {}) const {
    // SHA-256 is fixed here and matches the default hash of Sign, so this answer belongs to a
    // request that keeps that default.
    const Bytes digest = testsupport::Hash(testsupport::HashAlgorithm::Sha256, payload_);
    const Bytes signature = testsupport::SignDigest(channelLeaf_->key, digest, testsupport::HashAlgorithm::Sha256);
    return R"({"Signature":")" + testsupport::Base64Encode(signature) + "\"" + moreMembers + "}" + tail;
  }

  using Overrides = std::map<std::string, std::string>;
  RunResult Run(const std::string& command, const std::string& stdinText, const Overrides& overrides = {}) const {
    testsupport::RunOptions options;
    options.argv = {TREVASKO_PLUGIN_PATH, command};
    options.environment = testsupport::MinimalEnvironment(dir_);
    // A reference, so the assignments below change the options that are passed on and not a copy.
    auto& env = *options.environment;
    env["SSL_CERT_FILE"] = (dir_ / "ca.pem").string();
    env["TREVASKO_API_URL"] = api_->ApiUrl();
    env["TREVASKO_API_TOKEN"] = api_->ApiToken();
    env["TREVASKO_ORGANIZATION_ID"] = api_->OrganizationId();
    env["TREVASKO_LOG_FILE_DIRECTORY"] = (dir_ / "logs").string();
    // Overrides are applied last, so they can replace a value set above as well as add a variable
    // such as TREVASKO_CONFIG_FILE.
    for (const auto& [name, value] : overrides) env[name] = value;
    options.stdinText = stdinText;
    return testsupport::Run(options);
  }

  static std::string Describe(const std::string& keyId, const std::string& more = {}) {
    std::string text = Json{{"contractVersion", "1.0"}, {"keyId", keyId}}.dump();
    text.pop_back();
    return text + more + "}";
  }
  // The extra text may repeat a member already written, such as ,"keySpec":1e400, which gives a
  // request with two key specs. A JSON object of the library could not hold both, hence the splice
  // on text.
  std::string Sign(const std::string& keyId, const std::string& keySpec = "EC-256", const std::string& hash = "SHA-256",
                   const std::string& more = {}) const {
    std::string text = Json{{"contractVersion", "1.0"},
                            {"keyId", keyId},
                            {"keySpec", keySpec},
                            {"hashAlgorithm", hash},
                            {"payload", testsupport::Base64Encode(payload_)}}
                           .dump();
    text.pop_back();
    return text + more + "}";
  }

  // The error document, decoded; it must be the whole of standard error and plain ASCII.
  static std::pair<std::string, std::string> ErrorOf(const RunResult& result) {
    // The newline is the one control character let through. Where char is signed, bytes from 0x80
    // up are negative and are counted too, so text that is not ASCII fails here.
    EXPECT_EQ(std::count_if(result.stderrText.begin(), result.stderrText.end(), [](char c) { return c < 0x20 && c != '\n'; }), 0)
        << "a raw control character in the error document";
    // With exceptions switched off, bad text yields a discarded value. Text after the document
    // also makes the parse fail, which is how a stray line on standard error is noticed.
    const Json document = Json::parse(result.stderrText, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
      ADD_FAILURE() << "no error document: " << testsupport::Describe(result);
      // The failure recorded above does not stop the test; the empty pair then fails the caller's
      // comparison as well.
      return {};
    }
    EXPECT_EQ(document.size(), 2u);
    return {document.at("errorCode").get<std::string>(), document.at("errorMessage").get<std::string>()};
  }

  // A failed run must exit with 1, leave standard output empty and give exactly this code and
  // message. The checks do not stop at the first mismatch, so one run reports everything that
  // differs.
  static void ExpectFailure(const RunResult& result, const std::string& code, const std::string& message) {
    EXPECT_EQ(result.exitCode, 1) << testsupport::Describe(result);
    EXPECT_EQ(result.stdoutText, "");
    EXPECT_EQ(ErrorOf(result), std::make_pair(code, message));
  }

  // Static because the suite's set-up and tear-down are static functions and the objects are
  // shared by the tests.
  static inline testsupport::TestCa* ca_ = nullptr;
  static inline testsupport::FakeSignService* signService_ = nullptr;
  testsupport::TempDir dir_;
  std::unique_ptr<FakeTrevaskoApi> api_;
  // Empty until NewApi fills it, which SetUp does before the test body starts.
  std::optional<testsupport::Certificate> apiLeaf_;
  std::optional<testsupport::ApiSigningPolicy> policy_;
  // Empty until MakeChannel is called; SignAnswer reads it without a check.
  std::optional<testsupport::Certificate> channelLeaf_;
  // Eight bytes with no terminating NUL, sent by Sign as bWFuaWZlc3Q= and hashed by SignAnswer, so
  // both sides work on the same bytes.
  Bytes payload_{'m', 'a', 'n', 'i', 'f', 'e', 's', 't'};
};

// Columns count from one, so a NUL right after a document of n bytes is at column n + 1. The
// configuration text {"HttpRequestTimeoutInSeconds": 30} has 35 bytes, which gives column 36. The
// line is fixed at 1, so the document before the NUL must hold no line break.
std::string NulAt(std::size_t column) { return "parse error at line 1, column " + std::to_string(column) + kNulMessage; }

TEST_F(InputReadingTest, ANulByteMakesEveryDocumentMalformed) {
  // Each case runs once with its document as it is (the request succeeds) and once with a NUL
  // byte and more text after it (the request fails, and nothing goes where it would have gone).
  struct Case {
    std::string name;
    std::function<RunResult(const std::string& tail)> run;
    std::string errorCode;
    std::function<std::string()> errorMessage;
  };
  // Three cases send this same request; only the first adds the tail to it, the others put the
  // tail into the configuration file or the REST answer.
  const std::string request = Describe("my-project/p");
  const std::string config = R"({"HttpRequestTimeoutInSeconds": 30})";
  const std::vector<Case> cases = {
      {"describe-key request", [&](const std::string& tail) { return Run("describe-key", request + tail); },
       "VALIDATION_ERROR", [&] { return NulAt(request.size() + 1); }},
      {"generate-signature request", [&](const std::string& tail) { return Run("generate-signature", Sign("my-project/p") + tail); },
       "VALIDATION_ERROR", [&] { return NulAt(Sign("my-project/p").size() + 1); }},
      {"configuration file",
       [&](const std::string& tail) {
         return Run("describe-key", request, {{"TREVASKO_CONFIG_FILE", dir_.Write("config.json", config + tail).string()}});
       },
       "ERROR",
       [&] {
         return "Configuration exception: config file '" + (dir_ / "config.json").string() +
                "' is not a valid JSON document: " + NulAt(config.size() + 1);
       }},
      {"channel input file",
       [&](const std::string& tail) {
         // The channel error is a fixed text without a position, unlike those of the request and
         // the configuration file.
         const auto channel = MakeChannel("channel", {}, tail);
         return Run("describe-key", Describe(channel.string()));
       },
       "VALIDATION_ERROR", [] { return std::string("CommunicationChannel input could not be parsed"); }},
      {"sign service answer",
       [&](const std::string& tail) {
         // The channel must exist before the answer is built, because the answer is signed with
         // the key this call creates.
         const auto channel = MakeChannel("signed");
         // The HTTP exchange itself succeeds and only the body is unreadable, which is why the
         // expected error names status code 200.
         signService_->SetFallback(ScriptedResponse::Json(200, SignAnswer("", tail)));
         return Run("generate-signature", Sign(channel.string()));
       },
       "ERROR", [] { return std::string("Trevasko API call failed with status code 200."); }},
      {"REST API answer",
       [&](const std::string& tail) {
         // A new fake for each run starts with an empty queue, so the scripted answer is the one
         // the lookup receives.
         NewApi();
         api_->Enqueue(Operation::MySigningPolicies, ScriptedResponse::Json(200, LookupAnswer("", tail)));
         return Run("describe-key", request);
       },
       "ERROR", [] { return std::string("Trevasko API call failed with status code 200."); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The run without a tail shows that the document is good, so the failure that follows can come
    // only from the added bytes.
    const RunResult plain = c.run("");
    EXPECT_EQ(plain.exitCode, 0) << testsupport::Describe(plain);
    const RunResult withNul = c.run(kNulTail);
    ExpectFailure(withNul, c.errorCode, c.errorMessage());
  }
  // A malformed request reaches no server.
  EXPECT_TRUE(api_->Requests(Operation::SignHash).empty());
}

TEST_F(InputReadingTest, AKeyIdHoldingANulByteNamesNoDirectory) {
  // A directory that really exists, so a key id cut off at its NUL byte would name a usable
  // channel.
  const auto channel = MakeChannel("channel").string();
  const std::string nul(1, '\0');
  // The part of the message after the quoted key id. The first three key ids are paths with more
  // than one slash and so cannot be read as a project and a policy.
  const std::string invalid = "' is not valid. Expected format: <ProjectSlug>/<SigningPolicySlug>.";
  struct Case {
    std::string keyId;  // written into the request as the escape \u0000
    std::string command;
    std::string errorMessage;
    std::vector<std::string> routes;  // the REST API calls made
  };
  const std::vector<Case> cases = {
      // The directory test would have stopped at the NUL byte and found the channel.
      {channel + nul, "describe-key", "Key ID '" + channel + nul + invalid, {}},
      {channel + nul, "generate-signature", "Key ID '" + channel + nul + invalid, {}},
      {channel + nul + "/x", "generate-signature", "Key ID '" + channel + nul + "/x" + invalid, {}},
      // Two pieces: a project slug with a NUL byte, which the service knows no policy for.
      {"my-pro" + nul + "ject/p", "describe-key",
       "Key with ID 'my-pro" + nul + "ject/p' cannot be resolved uniquely (matches: 0).", {"MySigningPolicies"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + Json(c.keyId).dump());
    // Each case gets its own fake, so the requests read below were made by this run alone.
    NewApi();
    const RunResult result =
        Run(c.command, c.command == "describe-key" ? Describe(c.keyId) : Sign(c.keyId));
    ExpectFailure(result, "VALIDATION_ERROR", c.errorMessage);
    std::vector<std::string> routes;
    for (const auto& request : api_->Requests()) {
      routes.push_back(request.route);
      EXPECT_EQ(request.rejection, "");
      // The NUL byte must arrive percent-encoded as %00, with the rest of the slug after it. Only
      // the last case makes a request, so the text can be fixed to its key id.
      EXPECT_EQ(request.query, "projectSlug=my-pro%00ject&signingPolicySlug=p&includeGpgKeys=Yes");
    }
    // Comparing the whole list also catches a repeated or additional call; for the first three
    // cases it must be empty.
    EXPECT_EQ(routes, c.routes);
  }
  EXPECT_TRUE(signService_->Requests().empty());
  // No answer may have been written into the real channel directory that the key ids begin with.
  EXPECT_EQ(testsupport::ReadChannelOutputText(channel), "");
}

// The shared text holds three such numbers at different depths: 1e400 directly in the object (a
// double ends near 1.8e308), -1e99999 in an array, and an integer of 400 nines in an object inside
// that array. It starts with a comma so that the helpers can splice it in before a closing brace.
TEST_F(InputReadingTest, AnUnknownMemberIsSkippedWhateverItsValue) {
  // Numbers no double holds, in members that nothing reads.
  const std::string huge = R"(,"future":1e400,"more":[-1e99999,{"deep":)" + std::string(400, '9') + "}]";
  struct Case {
    std::string name;
    std::function<RunResult()> run;
  };
  const std::vector<Case> cases = {
      {"describe-key request", [&] { return Run("describe-key", Describe("my-project/p", huge)); }},
      {"generate-signature request", [&] { return Run("generate-signature", Sign("my-project/p", "EC-256", "SHA-256", huge)); }},
      {"configuration file",
       [&] {
         // One number sits deep inside the Log section next to a setting, the others at the top
         // level. The first piece leaves the outer object open, and the last brace closes it.
         const std::string text = R"({"Log":{"File":{"Level":"info","Size":1e400}})" + huge + "}";
         return Run("describe-key", Describe("my-project/p"), {{"TREVASKO_CONFIG_FILE", dir_.Write("config.json", text).string()}});
       }},
      {"channel input file",
       [&] {
         const auto channel = MakeChannel("channel", [](Json& input) { input["Certificate"]["Extra"] = "marker"; });
         // Replace the markers with raw number text that nlohmann cannot write.
         auto text = testsupport::ReadFile(channel / testsupport::kChannelInputFileName);
         // Eight is the length of "marker" with its quotes, so a bare number is left behind. If
         // the marker were not found, replace would throw instead of changing the wrong place.
         text.replace(text.find(R"("marker")"), 8, "1e400");
         // One before the end is just in front of the closing brace, so the text must end in that
         // brace with no line break after it.
         text.insert(text.size() - 1, huge);
         testsupport::WriteChannelInputText(channel, text);
         return Run("describe-key", Describe(channel.string()));
       }},
      {"sign service answer",
       [&] {
         const auto channel = MakeChannel("signed");
         signService_->SetFallback(ScriptedResponse::Json(200, SignAnswer(huge)));
         return Run("generate-signature", Sign(channel.string()));
       }},
      {"REST API answer",
       [&] {
         NewApi();
         api_->Enqueue(Operation::MySigningPolicies, ScriptedResponse::Json(200, LookupAnswer(huge)));
         return Run("describe-key", Describe("my-project/p"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = c.run();
    EXPECT_EQ(result.exitCode, 0) << testsupport::Describe(result);
    // Success is not enough: the skipped members must not cause any output on standard error
    // either.
    EXPECT_EQ(result.stderrText, "");
  }
}

// The counterpart of the previous test: here the number stands in a member the plugin reads, so
// the run must fail. The expected messages name the member or the failed step, and none repeats
// 1e400.
TEST_F(InputReadingTest, ANumberNoDoubleHoldsInAMemberThatIsReadFailsWithoutQuotingIt) {
  struct Case {
    std::string name;
    std::function<RunResult()> run;
    std::string errorCode;
    std::string errorMessage;
  };
  const std::vector<Case> cases = {
      {"key spec in the request", [&] { return Run("generate-signature", Sign("my-project/p", "EC-256", "SHA-256", R"(,"keySpec":1e400)")); },
       "VALIDATION_ERROR",
       "The JSON value could not be converted to Trevasko.CryptoProviders.Notation.Commands.KeySpec. Path: $.keySpec."},
      {"time-out in the configuration file",
       [&] {
         return Run("describe-key", Describe("my-project/p"),
                    {{"TREVASKO_CONFIG_FILE", dir_.Write("config.json", R"({"HttpRequestTimeoutInSeconds":1e400})").string()}});
       },
       "ERROR", "Configuration exception: configuration file 'HttpRequestTimeoutInSeconds' is not a number."},
      {"key size in the channel input file",
       [&] {
         // The marker takes the place of the real key size and is then swapped for the bare
         // number, so the member holds a number and not a string.
         const auto channel = MakeChannel("channel", [](Json& input) { input["Certificate"]["KeySizeInBits"] = "marker"; });
         auto text = testsupport::ReadFile(channel / testsupport::kChannelInputFileName);
         text.replace(text.find(R"("marker")"), 8, "1e400");
         testsupport::WriteChannelInputText(channel, text);
         return Run("describe-key", Describe(channel.string()));
       },
       "VALIDATION_ERROR", "CommunicationChannel input could not be parsed"},
      {"key size in the REST API answer",
       [&] {
         NewApi();
         auto answer = LookupAnswer("");
         const std::string member = R"("keySizeInBits":256)";
         // The search relies on the compact dump, which puts no space after the colon, and on the
         // policy's key being a 256-bit one.
         answer.replace(answer.find(member), member.size(), R"("keySizeInBits":1e400)");
         api_->Enqueue(Operation::MySigningPolicies, ScriptedResponse::Json(200, answer));
         return Run("describe-key", Describe("my-project/p"));
       },
       "ERROR", "Trevasko API call failed with status code 200."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailure(c.run(), c.errorCode, c.errorMessage);
  }
}

// The constants are UTF-8 byte sequences. A \x escape takes in all hex digits that follow it, so
// one placed before EC-256 in the same literal would swallow the E and C; that is why they are
// separate strings.
TEST_F(InputReadingTest, WhiteSpaceAroundEnumerationTextsAndNumbersIsEveryWhiteSpaceCharacter) {
  // No-break space, ideographic space, em space, line separator: White_Space characters.
  const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80", em = "\xE2\x80\x83", lineSeparator = "\xE2\x80\xA8";
  struct Case {
    std::string name;
    std::function<RunResult()> run;
    std::string stdoutText;  // empty: only the exit code counts
  };
  const std::vector<Case> cases = {
      {"key spec and hash algorithm of the request",
       [&] { return Run("generate-signature", Sign("my-project/p", nbsp + "EC-256" + ideographic, em + "SHA-256\n")); }, ""},
      {"enumerations of the channel input file",
       [&] {
         const auto channel = MakeChannel("channel", [&](Json& input) {
           // The names are in lower case as well as padded, with different characters in front and
           // behind, and the run must still report EC-256.
           input["Certificate"]["KeyAlgorithmGroup"] = nbsp + "ecdsa" + lineSeparator;
           input["Certificate"]["Type"] = ideographic + "x509 ";
         });
         return Run("describe-key", Describe(channel.string()));
       },
       "EC-256"},
      {"time-out in the configuration file",
       [&] {
         // The time-out is written as a string here, since white space of this kind could not
         // surround a bare JSON number.
         const std::string text = R"({"HttpRequestTimeoutInSeconds":")" + nbsp + "30" + ideographic + "\"}";
         return Run("describe-key", Describe("my-project/p"), {{"TREVASKO_CONFIG_FILE", dir_.Write("config.json", text).string()}});
       },
       "EC-256"},
      {"time-out in the environment",
       [&] { return Run("describe-key", Describe("my-project/p"), {{"TREVASKO_HTTP_REQUEST_TIMEOUT_IN_SECONDS", em + "30"}}); },
       "EC-256"},
      {"time-out in pluginConfig",
       [&] {
         // The piece closes only the pluginConfig object; Describe adds the brace that ends the
         // request.
         return Run("describe-key", Describe("my-project/p", R"(,"pluginConfig":{"HttpRequestTimeoutInSeconds":")" + nbsp + "30\"}"));
       },
       "EC-256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = c.run();
    EXPECT_EQ(result.exitCode, 0) << testsupport::Describe(result);
    // The generate-signature case leaves the text empty and is judged by its exit code; the
    // describe-key cases must also report the right key spec.
    if (!c.stdoutText.empty()) {
      EXPECT_EQ(Json::parse(result.stdoutText).at("keySpec"), c.stdoutText);
    }
  }

  // A zero-width space is no white space; and the service API's enumerations are not trimmed.
  ExpectFailure(Run("generate-signature", Sign("my-project/p", "\xE2\x80\x8B" "EC-256")), "VALIDATION_ERROR",
                "The JSON value could not be converted to Trevasko.CryptoProviders.Notation.Commands.KeySpec. Path: $.keySpec.");
  // A fresh fake and policy, so that the scripted lookup answer below is the one used.
  NewApi();
  auto answer = LookupAnswer("");
  // Twenty-four is the length of "certificateType":"X509" with all its quotes: 17 for the name, 1
  // for the colon and 6 for the value. One no-break space in front of X509 is then enough to make
  // the whole answer unreadable.
  answer.replace(answer.find(R"("certificateType":"X509")"), 24, R"("certificateType":")" + nbsp + "X509\"");
  api_->Enqueue(Operation::MySigningPolicies, ScriptedResponse::Json(200, answer));
  ExpectFailure(Run("describe-key", Describe("my-project/p")), "ERROR", "Trevasko API call failed with status code 200.");
}

}  // namespace
