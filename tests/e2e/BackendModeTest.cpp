// Backend mode end to end: the real plugin binary, a channel directory as key id, and the fake
// sign service over HTTPS with the test CA trusted through SSL_CERT_FILE.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/Channel.hpp"
#include "tests/support/FakeSignService.hpp"
#include "tests/support/Process.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestCa.hpp"
#include "tests/support/TestNames.hpp"
#include "tests/support/TinyProxy.hpp"

namespace {

using Json = nlohmann::ordered_json;
using testsupport::RunResult;
using testsupport::ScriptedResponse;

// Distinctive enough that finding it in a log or an output cannot be a coincidence.
constexpr const char* kPassword = "Recognisable-Pa55word-7f3e";

// What a sign-service answer must lead to: the exit code, the error document (none on success)
// and the one entry of the channel, after exactly one request.
struct AnswerCase {
  std::string name;
  testsupport::KeyType key;
  ScriptedResponse answer;
  std::string errorCode;     // empty: success
  std::string errorMessage;  // empty on success
  // Added to the plugin's environment for this case; a variable that is already set there is
  // replaced.
  testsupport::Environment environment = {};
  // For scripted answers whose bytes are made up and would not verify. Without a value the
  // reported signature is verified against the leaf's key instead.
  std::optional<testsupport::Bytes> signature = std::nullopt;  // on success: the reported signature, when known
  // Left null, the entry's code is not compared as a whole; ExpectAnswers then still checks Code
  // and Name for the "ERROR" cases.
  Json entryErrorCode = nullptr;  // on failure: the whole ErrorCode of the channel's entry, when given
};

// The test CA and the fake sign service are shared by the whole suite, while the temporary
// directory and the collected outputs belong to one test, since gtest builds a new fixture for
// each. Within a test the log directory is shared by its cases, so LogText also returns the lines
// of earlier cases.
class BackendModeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { shared_ = std::make_unique<Shared>(); }
  static void TearDownTestSuite() { shared_.reset(); }

  void SetUp() override {
    // The fake outlives the single test, so requests and a fallback left by an earlier one are
    // removed here.
    fake().ClearRequests();
    fake().SetFallback(std::nullopt);
  }

  // The order of the members matters, as they are initialised in the order of declaration: the
  // fake is built from the CA, and the CA file is written by the CA into the directory.
  struct Shared {
    testsupport::TempDir dir;
    testsupport::TestCa ca;
    testsupport::FakeSignService fake{ca, [] {
                                        testsupport::FakeSignServiceOptions o;
                                        o.password = kPassword;
                                        return o;
                                      }()};
    std::filesystem::path caFile = ca.WriteCaBundle(dir / "ca.pem");
  };
  static testsupport::FakeSignService& fake() { return shared_->fake; }
  static testsupport::TestCa& ca() { return shared_->ca; }

  // A channel for a new leaf of `type`, with the chain leaf, intermediate, root.
  std::filesystem::path MakeChannel(testsupport::KeyType type, const std::string& name = "channel",
                                    const std::function<void(Json&)>& edit = {}) {
    // leafStorage_ and certificateId_ describe the latest channel only, so a test has to finish
    // its checks on one channel before it makes the next.
    leafStorage_.emplace(ca().IssueLeaf(type));
    const auto& leaf = *leafStorage_;
    // The fake has to know the leaf's key under this id, because the id in the channel input is
    // what the plugin sends when it asks for a signature.
    certificateId_ = fake().AddCertificate(leaf.key);
    Json input = testsupport::ChannelInput(fake(), certificateId_, leaf, {leaf.der, ca().Intermediate().der, ca().Root().der});
    // Runs on the finished input just before it is written, so a case can drop a member, change
    // one or replace the whole document.
    if (edit) edit(input);
    auto path = dir_.Path() / name;
    testsupport::WriteChannelInput(path, input);
    return path;
  }

  static std::string Describe(const std::filesystem::path& keyId) {
    return Json{{"contractVersion", "1.0"}, {"keyId", keyId.string()}}.dump();
  }
  static std::string Sign(const std::filesystem::path& keyId, const std::string& keySpec, const std::string& hash,
                          const std::string& payloadBase64) {
    return Json{{"contractVersion", "1.0"}, {"keyId", keyId.string()}, {"keySpec", keySpec}, {"hashAlgorithm", hash},
                {"payload", payloadBase64}}
        .dump();
  }

  // Describes one run of the plugin without starting it. Both logs are set to trace, so the search
  // for the password covers as much output as the plugin can give.
  testsupport::RunOptions Options(const std::string& command, std::string stdinText, testsupport::Environment extra = {}) const {
    testsupport::RunOptions options;
    options.argv = {TREVASKO_PLUGIN_PATH, command};
    options.environment = testsupport::MinimalEnvironment(dir_);
    options.environment->emplace("SSL_CERT_FILE", shared_->caFile.string());
    options.environment->emplace("TREVASKO_LOG_FILE_DIRECTORY", (dir_.Path() / "logs").string());
    options.environment->emplace("TREVASKO_LOG_FILE_LEVEL", "trace");
    options.environment->emplace("TREVASKO_LOG_CONSOLE_LEVEL", "trace");
    // Assigned and not emplaced: emplace would keep the defaults set above, and a case could not
    // override them.
    for (auto& [k, v] : extra) (*options.environment)[k] = v;
    options.stdinText = std::move(stdinText);
    return options;
  }
  // Runs the plugin and collects both streams for ExpectPasswordNowhere. Tests that call
  // testsupport::Run themselves add nothing to that collection.
  RunResult Run(const std::string& command, std::string stdinText, testsupport::Environment extra = {}) {
    RunResult result = testsupport::Run(Options(command, std::move(stdinText), std::move(extra)));
    outputs_ += result.stdoutText + "\n" + result.stderrText + "\n";
    return result;
  }

  std::string LogText() const {
    std::string text;
    std::error_code ec;
    // With the error code a missing log directory gives an empty iterator and thus an empty text,
    // where the throwing form would end the test.
    for (const auto& file : std::filesystem::directory_iterator(dir_.Path() / "logs", ec)) {
      std::ifstream in(file.path(), std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      text += content.str();
    }
    return text;
  }

  // The password never shows: not in a log line, an error document, a response or an entry.
  void ExpectPasswordNowhere(const std::filesystem::path& channel) const {
    EXPECT_EQ(LogText().find(kPassword), std::string::npos);
    EXPECT_EQ(outputs_.find(kPassword), std::string::npos);
    EXPECT_EQ(testsupport::ReadChannelOutputText(channel).find(kPassword), std::string::npos);
    // The password travels in Base64 inside a Basic authorization header, where the searches above
    // would not find it. The scheme's name followed by a space would show that such a header was
    // logged.
    EXPECT_EQ(LogText().find("Basic "), std::string::npos);
  }

  // The console log (Trace and up) shares standard error; the error document comes last.
  static Json ErrorDocument(const RunResult& r) {
    // Searches from the end for the exact beginning of the indented document, so the log lines
    // before it do not matter.
    const auto start = r.stderrText.rfind("{\n  \"errorCode\"");
    // Without a document the result is JSON null, which a test can check to show that no error was
    // reported.
    if (start == std::string::npos) return nullptr;
    // The parser accepts nothing but white space after the value, so a log line behind the
    // document would make this throw.
    return Json::parse(r.stderrText.substr(start));
  }

  // Runs one signing per case against a channel of the case's key, with the case's answer.
  void ExpectAnswers(const std::vector<AnswerCase>& cases);

  static inline std::unique_ptr<Shared> shared_;
  testsupport::TempDir dir_;
  std::optional<testsupport::Certificate> leafStorage_;
  std::string certificateId_;
  std::string outputs_;
  testsupport::Bytes payload_{'m', 'a', 'n', 'i', 'f', 'e', 's', 't'};
};

TEST_F(BackendModeTest, DescribeKeyForEveryKeySpec) {
  struct Case {
    testsupport::KeyType key;
    const char* keySpec;
  };
  for (const Case& c : {Case{testsupport::KeyType::Rsa2048, "RSA-2048"}, Case{testsupport::KeyType::Rsa3072, "RSA-3072"},
                        Case{testsupport::KeyType::Rsa4096, "RSA-4096"}, Case{testsupport::KeyType::EcP256, "EC-256"},
                        Case{testsupport::KeyType::EcP384, "EC-384"}, Case{testsupport::KeyType::EcP521, "EC-521"}}) {
    SCOPED_TRACE(c.keySpec);
    // The key spec doubles as the directory name, which keeps the channels of the cases apart.
    auto channel = MakeChannel(c.key, c.keySpec);
    RunResult r = Run("describe-key", Describe(channel));
    ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
    // Compared as text and not as parsed JSON, which also fixes the order of the members, the
    // indentation and the missing line feed at the end.
    EXPECT_EQ(r.stdoutText, "{\n  \"keyId\": \"" + channel.string() + "\",\n  \"keySpec\": \"" + c.keySpec + "\"\n}");
    EXPECT_EQ(testsupport::ReadChannelOutputText(channel), "");
  }
  // The key spec comes from the channel input alone: across the six runs the sign service was not
  // asked once.
  EXPECT_TRUE(fake().Requests().empty());
}

TEST_F(BackendModeTest, GenerateSignatureVerifiesAndAppendsExactlyOneLine) {
  struct Case {
    testsupport::KeyType key;
    const char* keySpec;
    const char* hash;
    testsupport::HashAlgorithm verifyHash;
    const char* signingAlgorithm;
  };
  for (const Case& c : {Case{testsupport::KeyType::Rsa3072, "RSA-3072", "SHA-384", testsupport::HashAlgorithm::Sha384, "RSASSA-PSS-SHA-384"},
                        Case{testsupport::KeyType::EcP256, "EC-256", "SHA-256", testsupport::HashAlgorithm::Sha256, "ECDSA-SHA-256"}}) {
    SCOPED_TRACE(c.keySpec);
    auto channel = MakeChannel(c.key, c.keySpec);
    // Whole seconds, like the entry's Timestamp. With a fraction, an entry written within the same
    // second would seem older than the start.
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    RunResult r = Run("generate-signature", Sign(channel, c.keySpec, c.hash, testsupport::Base64Encode(payload_)));
    ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
    EXPECT_TRUE(ErrorDocument(r).is_null()) << r.stderrText;
    const Json response = Json::parse(r.stdoutText);
    EXPECT_EQ(response["keyId"], channel.string());
    EXPECT_EQ(response["signingAlgorithm"], c.signingAlgorithm);
    const auto signature = testsupport::Base64Decode(response["signature"].get<std::string>());
    ASSERT_TRUE(signature);
    const std::vector<testsupport::Bytes> chain = {leafStorage_->der, ca().Intermediate().der, ca().Root().der};
    ASSERT_EQ(response["certificateChain"].size(), chain.size());
    // The order counts: leaf first, then the intermediate, then the root, just as in the channel
    // input.
    for (std::size_t i = 0; i < chain.size(); ++i) EXPECT_EQ(response["certificateChain"][i], testsupport::Base64Encode(chain[i]));
    const auto leafDer = testsupport::Base64Decode(response["certificateChain"][0].get<std::string>());
    // Verified with the leaf taken from the response itself, so the signature and the reported
    // chain have to fit together.
    EXPECT_TRUE(testsupport::VerifyPayload(*leafDer, payload_, *signature, c.verifyHash));

    const std::string text = testsupport::ReadChannelOutputText(channel);
    const auto entries = testsupport::ReadChannelOutput(channel);
    ASSERT_EQ(entries.size(), 1u);
    const auto timestamp = entries[0]["Timestamp"].get<std::int64_t>();
    EXPECT_GE(timestamp, before);
    // The timestamp is the one value that cannot be known beforehand, so it is taken from the
    // entry. The rest is compared as text, which fixes the order of the members, the closing line
    // feed and the absence of a second line.
    EXPECT_EQ(text, R"({"Result":"Ok","FunctionName":"notation-plugin-signing","Timestamp":)" + std::to_string(timestamp) +
                        R"(,"ErrorCode":null,"SignServiceCertificateId":")" + certificateId_ + "\"}\n");
    EXPECT_NE(LogText().find("Submitted backend signing request with certificate id '" + certificateId_ + "'."), std::string::npos);
    ExpectPasswordNowhere(channel);
  }
}

TEST_F(BackendModeTest, FailuresGiveTheErrorDocumentAndTheirEntry) {
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
    // Without a value the fake answers as usual; the failures that arise in the plugin itself need
    // no scripted answer.
    std::optional<ScriptedResponse> fallback;
    std::string payload;
    std::string errorCode;
    std::string errorMessage;  // empty: not compared
    // No value means that the output file has to stay empty; a value means exactly one entry with
    // this ErrorCode.
    std::optional<Json> entryErrorCode;
  };
  // Type and status stay null for failures without an answer from the sign service, and are filled
  // in for the 403 and 500 answers.
  auto code = [](int c, const char* name, Json type = nullptr, Json status = nullptr) {
    return Json{{"Code", c}, {"Name", name}, {"SignServiceErrorType", type}, {"SignServiceStatusCode", status}};
  };
  const std::string payload = testsupport::Base64Encode(payload_);
  // Bad input leaves an entry in some cases and none in others: a missing chain or an ML-DSA key
  // is recorded with code 0, whereas a payload that is not Base64 or a channel input that is no
  // object fails without an entry. The error document comes in either case.
  const std::vector<Case> cases = {
      {"chain absent", [](Json& j) { j["Certificate"].erase("X509CertificateChainLeafToRootBytes"); }, {}, payload, "VALIDATION_ERROR",
       "CommunicationChannel input does not contain required CertificateChainBytes", code(0, "ValidationError")},
      {"ML-DSA key", [](Json& j) { j["Certificate"]["KeyAlgorithmGroup"] = "Mldsa"; }, {}, payload, "VALIDATION_ERROR",
       "Notation doesn't support ML-DSA yet.", code(0, "ValidationError")},
      {"malformed Base64 payload", {}, {}, "abc", "VALIDATION_ERROR",
       "The input is not a valid Base-64 string as it contains a non-base 64 character, more than two padding characters, or an "
       "illegal character among the padding characters.",
       std::nullopt},
      {"input not JSON", [](Json& j) { j = "not an object"; }, {}, payload, "VALIDATION_ERROR",
       "CommunicationChannel input could not be parsed", std::nullopt},
      {"403 answer", {}, ScriptedResponse::Problem(403), payload, "ACCESS_DENIED", "Trevasko API call failed with status code 403.",
       code(2, "AccessDenied", "NonSuccessStatusCode", 403)},
      {"500 answer", {}, ScriptedResponse::Problem(500), payload, "ERROR", "Trevasko API call failed with status code 500.",
       code(5, "Error", "NonSuccessStatusCode", 500)},
      {"chain entry no certificate", [](Json& j) { j["Certificate"]["X509CertificateChainLeafToRootBytes"][2] = "AQID"; }, {}, payload,
       "ERROR", "", code(5, "Error")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto channel = MakeChannel(testsupport::KeyType::EcP256, c.name, c.edit);
    // Set only around the run and removed right after it, so the next case starts from the normal
    // answers again.
    fake().SetFallback(c.fallback);
    RunResult r = Run("generate-signature", Sign(channel, "EC-256", "SHA-256", c.payload));
    fake().SetFallback(std::nullopt);
    EXPECT_EQ(r.exitCode, 1) << testsupport::Describe(r);
    EXPECT_EQ(r.stdoutText, "");
    const Json error = ErrorDocument(r);
    EXPECT_EQ(error["errorCode"], c.errorCode);
    if (!c.errorMessage.empty()) {
      EXPECT_EQ(error["errorMessage"], c.errorMessage);
    }
    if (!c.entryErrorCode) {
      EXPECT_EQ(testsupport::ReadChannelOutputText(channel), "");
    } else {
      const auto entries = testsupport::ReadChannelOutput(channel);
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0]["Result"], "Error");
      EXPECT_EQ(entries[0]["ErrorCode"], *c.entryErrorCode);
      EXPECT_EQ(entries[0]["SignServiceCertificateId"], certificateId_);
    }
    ExpectPasswordNowhere(channel);
  }
}

// Each case waits for the total time-out, so each is a test of its own that ctest runs beside the
// others.
struct TotalTimeoutCase {
  const char* name;
  ScriptedResponse fallback;
  std::string errorCode;
  std::string errorMessage;
  std::string retryResult;  // in the retry lines
};

void PrintTo(const TotalTimeoutCase& c, std::ostream* os) { *os << c.name; }

class BackendModeTotalTimeoutTest : public BackendModeTest, public ::testing::WithParamInterface<TotalTimeoutCase> {};

TEST_P(BackendModeTotalTimeoutTest, IsThrottledOrTimeoutWithRetryLines) {
  const TotalTimeoutCase& c = GetParam();
  SCOPED_TRACE(c.name);
  auto channel = MakeChannel(testsupport::KeyType::EcP256, c.name);
  fake().SetFallback(c.fallback);
  const auto started = std::chrono::steady_clock::now();
  RunResult r = Run("generate-signature", Sign(channel, "EC-256", "SHA-256", testsupport::Base64Encode(payload_)),
                    {{"TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", "2.5"}, {"TREVASKO_HTTP_REQUEST_TIMEOUT_IN_SECONDS", "1"}});
  fake().SetFallback(std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(r.exitCode, 1) << testsupport::Describe(r);
  const Json error = ErrorDocument(r);
  EXPECT_EQ(error["errorCode"], c.errorCode);
  EXPECT_EQ(error["errorMessage"], c.errorMessage);
  const auto entries = testsupport::ReadChannelOutput(channel);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["ErrorCode"], (Json{{"Code", 5}, {"Name", "Error"}, {"SignServiceErrorType", "GeneralCommunicationError"},
                                           {"SignServiceStatusCode", nullptr}}));
  EXPECT_NE(LogText().find(c.retryResult), std::string::npos) << LogText();
  ExpectPasswordNowhere(channel);
}

INSTANTIATE_TEST_SUITE_P(
    TotalTimeout, BackendModeTotalTimeoutTest,
    ::testing::Values(
        TotalTimeoutCase{"throttled", ScriptedResponse::Problem(429), "THROTTLED",
                         "Trevasko API call has been throttled with status code 429.", "failed (TooManyRequests), will retry after"},
        TotalTimeoutCase{"unavailable", ScriptedResponse::Problem(503), "TIMEOUT",
                         "Trevasko API call failed because the total timeout has been reached (last HTTP status code: 503).",
                         "failed (ServiceUnavailable), will retry after"},
        TotalTimeoutCase{"slow answers", ScriptedResponse::Real().After(std::chrono::milliseconds(3000)), "TIMEOUT",
                         "Trevasko API call failed because the total timeout has been reached (last HTTP status code: <none yet>).",
                         "of HTTP request (operation key: "}),
    [](const ::testing::TestParamInfo<TotalTimeoutCase>& param) { return testsupport::TestNameOf(param.param.name); });

void BackendModeTest::ExpectAnswers(const std::vector<AnswerCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto channel = MakeChannel(c.key, c.name);
    // The count further down is meant for this case alone.
    fake().ClearRequests();
    // Queued for a single request. If the plugin sent again, the count below would be 2 and the
    // test would fail even if the second answer were good.
    fake().Enqueue(c.answer);
    const char* keySpec = testsupport::ToString(c.key);
    RunResult r = Run("generate-signature", Sign(channel, keySpec, "SHA-256", testsupport::Base64Encode(payload_)), c.environment);
    fake().SetFallback(std::nullopt);
    EXPECT_EQ(fake().Requests().size(), 1u) << "the answer must not make the plugin send again";
    // Success and failure alike leave one entry, so this is checked before the two are told apart.
    const auto entries = testsupport::ReadChannelOutput(channel);
    ASSERT_EQ(entries.size(), 1u) << testsupport::Describe(r);
    if (c.errorCode.empty()) {
      ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
      const Json response = Json::parse(r.stdoutText);
      const auto signature = testsupport::Base64Decode(response["signature"].get<std::string>());
      ASSERT_TRUE(signature);
      if (c.signature) {
        // The scripted bytes must come out unchanged; they were never made with the leaf's key.
        EXPECT_EQ(*signature, *c.signature);
      } else {
        EXPECT_TRUE(testsupport::VerifyPayload(leafStorage_->der, payload_, *signature, testsupport::HashAlgorithm::Sha256));
      }
      EXPECT_EQ(entries[0]["Result"], "Ok");
    } else {
      EXPECT_EQ(r.exitCode, 1) << testsupport::Describe(r);
      EXPECT_EQ(r.stdoutText, "");
      const Json error = ErrorDocument(r);
      EXPECT_EQ(error["errorCode"], c.errorCode);
      EXPECT_EQ(error["errorMessage"], c.errorMessage);
      EXPECT_EQ(entries[0]["Result"], "Error");
      // The general error has one fixed code and name in the entry, whatever caused it. Other
      // error codes are compared only where the case gives the whole object.
      if (c.errorCode == "ERROR") {
        EXPECT_EQ(entries[0]["ErrorCode"]["Code"], 5);
        EXPECT_EQ(entries[0]["ErrorCode"]["Name"], "Error");
      }
      if (!c.entryErrorCode.is_null()) {
        EXPECT_EQ(entries[0]["ErrorCode"], c.entryErrorCode);
      }
    }
    ExpectPasswordNowhere(channel);
  }
}

// An answer larger than any real one fails at the limit, after content decoding, without
// running out of memory and without being sent again: the server would only send it again.
TEST_F(BackendModeTest, AnAnswerPastTheSizeLimitFailsOnce) {
  const std::string tooLarge = "The HTTP response body is larger than the limit of 16777216 bytes.";
  const std::string json = "application/json; charset=utf-8";
  // 256 MiB when decoded, about 260 KB on the wire.
  ScriptedResponse bomb = ScriptedResponse::Status(200, testsupport::GzipRepeated("A", 256u << 20), json);
  bomb.WithHeader("Content-Encoding", "gzip");
  ScriptedResponse exactlyAtTheLimit = ScriptedResponse::Status(200, "{\"Signature\":\"" +
                                                                         testsupport::Base64Encode(testsupport::Bytes(64, 7)) + "\"}",
                                                                     json);
  exactlyAtTheLimit.body.append((16u << 20) - exactlyAtTheLimit.body.size(), ' ');
  const std::vector<AnswerCase> cases = {
      {"gzip bomb", testsupport::KeyType::EcP256, bomb, "ERROR", tooLarge},
      {"endless body of 1 GiB", testsupport::KeyType::EcP256, ScriptedResponse::Status(200, "AAAA", json).RepeatedTo(1u << 30),
       "ERROR", tooLarge},
      {"oversized problem document", testsupport::KeyType::EcP256,
       ScriptedResponse::Status(400, "{\"detail\":\"" + std::string(17u << 20, 'x') + "\"}", "application/problem+json"), "ERROR",
       tooLarge},
      {"body of exactly the limit", testsupport::KeyType::EcP256, exactlyAtTheLimit, "", "", {}, testsupport::Bytes(64, 7)},
  };
  ExpectAnswers(cases);
}

// The sign service's signature is not verified (Notation does that), but one that cannot be a
// signature of the channel's key is not reported: neither as the response nor as an Ok entry.
TEST_F(BackendModeTest, ASignatureOfTheWrongSizeIsNotReported) {
  const auto answer = [](std::size_t size) {
    return ScriptedResponse::Json(200, "{\"Signature\":\"" + testsupport::Base64Encode(testsupport::Bytes(size, 0x5A)) + "\"}");
  };
  const auto wrongSize = [](std::size_t size, const char* keySpec, std::size_t expected) {
    return "The signing service returned a signature of " + std::to_string(size) + " bytes, but the key spec " + keySpec +
           " gives signatures of " + std::to_string(expected) + " bytes.";
  };
  using testsupport::KeyType;
  const std::vector<AnswerCase> cases = {
      {"empty", KeyType::EcP256, ScriptedResponse::Json(200, R"({"Signature":""})"), "ERROR",
       "The signing service returned an empty signature."},
      {"3 bytes for EC-256", KeyType::EcP256, answer(3), "ERROR", wrongSize(3, "EC-256", 64)},
      {"65 bytes for EC-256", KeyType::EcP256, answer(65), "ERROR", wrongSize(65, "EC-256", 64)},
      {"64 bytes for EC-384", KeyType::EcP384, answer(64), "ERROR", wrongSize(64, "EC-384", 96)},
      {"131 bytes for EC-521", KeyType::EcP521, answer(131), "ERROR", wrongSize(131, "EC-521", 132)},
      {"255 bytes for RSA-2048", KeyType::Rsa2048, answer(255), "ERROR", wrongSize(255, "RSA-2048", 256)},
      {"512 bytes for RSA-3072", KeyType::Rsa3072, answer(512), "ERROR", wrongSize(512, "RSA-3072", 384)},
      // The right size passes, whatever the bytes: the plugin does not verify.
      {"64 bytes for EC-256", KeyType::EcP256, answer(64), "", "", {}, testsupport::Bytes(64, 0x5A)},
      {"96 bytes for EC-384", KeyType::EcP384, answer(96), "", "", {}, testsupport::Bytes(96, 0x5A)},
      {"132 bytes for EC-521", KeyType::EcP521, answer(132), "", "", {}, testsupport::Bytes(132, 0x5A)},
      {"512 bytes for RSA-4096", KeyType::Rsa4096, answer(512), "", "", {}, testsupport::Bytes(512, 0x5A)},
  };
  ExpectAnswers(cases);
}

// The answer is read in the charset of its Content-Type, whichever the C library knows.
TEST_F(BackendModeTest, TheAnswerIsReadInTheCharsetOfItsContentType) {
  const testsupport::Bytes signature(64, 0x33);
  const std::string document = "{\"Signature\":\"" + testsupport::Base64Encode(signature) + "\"}";
  // Takes the encoding of the body, the byte order mark and the charset named in the header
  // separately, so that a case can leave the mark out or name a charset other than the one used.
  const auto in = [&](const std::string& charset, std::string_view bom, const std::string& contentTypeCharset) {
    return ScriptedResponse::Status(200, std::string(bom) + testsupport::EncodeText(document, charset),
                                    "application/json; charset=" + contentTypeCharset);
  };
  using testsupport::KeyType;
  // A mark decides the byte order and must not reach the JSON parser. The charset name may stand
  // in quotes and in either case. The UTF-32 mark is passed with its length because it contains
  // zero bytes, at which a plain literal would end. A name with an iconv suffix such as //IGNORE
  // is refused like an unknown one, not passed on as an option.
  const std::vector<AnswerCase> cases = {
      {"UTF-16 with little-endian mark", KeyType::EcP256, in("UTF-16LE", "\xFF\xFE", "utf-16"), "", "", {}, signature},
      {"UTF-16 with big-endian mark", KeyType::EcP256, in("UTF-16BE", "\xFE\xFF", "utf-16"), "", "", {}, signature},
      {"UTF-16 without mark is little-endian", KeyType::EcP256, in("UTF-16LE", "", "UTF-16"), "", "", {}, signature},
      {"UTF-16BE", KeyType::EcP256, in("UTF-16BE", "", "\"UTF-16BE\""), "", "", {}, signature},
      {"UTF-32", KeyType::EcP256, in("UTF-32LE", {"\xFF\xFE\x00\x00", 4}, "utf-32"), "", "", {}, signature},
      {"windows-1252", KeyType::EcP256, in("WINDOWS-1252", "", "windows-1252"), "", "", {}, signature},
      {"EBCDIC", KeyType::EcP256, in("IBM037", "", "IBM037"), "", "", {}, signature},
      {"unknown charset", KeyType::EcP256, in("UTF-8", "", "x-no-such-charset"), "ERROR",
       "The character set provided in ContentType is invalid."},
      {"charset with iconv options", KeyType::EcP256, in("UTF-8", "", "utf-8//IGNORE"), "ERROR",
       "The character set provided in ContentType is invalid."},
  };
  ExpectAnswers(cases);
}

// A send completes when the response headers have arrived: the per-attempt time-out covers the
// attempt up to there. A body that comes late is waited for under the total time-out, and the
// request is never sent again because of it. Each case waits, so each is a test of its own.
class BackendModeSlowBodyTest : public BackendModeTest, public ::testing::WithParamInterface<AnswerCase> {};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

TEST_P(BackendModeSlowBodyTest, IsWaitedForAndNotSentAgain) {
  ExpectAnswers({GetParam()});
  EXPECT_EQ(LogText().find("attempt reached, aborting attempt."), std::string::npos) << LogText();
}

INSTANTIATE_TEST_SUITE_P(
    ASlowBody, BackendModeSlowBodyTest,
    ::testing::ValuesIn([] {
      using namespace std::chrono_literals;
      using testsupport::KeyType;
      const testsupport::Environment attemptOfOneSecond{{"TREVASKO_HTTP_REQUEST_TIMEOUT_IN_SECONDS", "1"}};
      return std::vector<AnswerCase>{
          {"body 2.5 s after the headers", KeyType::EcP256, ScriptedResponse::Real().BodyAfter(2500ms), "", "", attemptOfOneSecond},
          {"problem document 2.5 s after the headers", KeyType::EcP256, ScriptedResponse::Problem(403).BodyAfter(2500ms),
           "ACCESS_DENIED", "Trevasko API call failed with status code 403.", attemptOfOneSecond},
          {"total time-out while the body arrives", KeyType::EcP256, ScriptedResponse::Real().BodyAfter(5000ms), "TIMEOUT",
           "Trevasko API call failed because the total timeout has been reached (last HTTP status code: <none yet>).",
           {{"TREVASKO_HTTP_REQUEST_TIMEOUT_IN_SECONDS", "1"}, {"TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", "2"}}},
      };
    }()),
    [](const ::testing::TestParamInfo<AnswerCase>& param) { return testsupport::TestNameOf(param.param.name); });

// Once the answer's headers have arrived the request has been answered: a failure while its body
// arrives (the connection closed or reset in the middle, a body cut short or that does not
// decode) is one of reading the answer. The sign service may have signed already, so the request
// is not sent again, whatever the status.
TEST_F(BackendModeTest, AnAnswerThatBreaksAfterItsHeadersFailsOnce) {
  using testsupport::CutEnd;
  using testsupport::KeyType;
  const testsupport::Bytes signature(64, 7);
  const std::string document = "{\"Signature\":\"" + testsupport::Base64Encode(signature) + "\"}";
  const auto answer = [&] { return ScriptedResponse::Json(200, document); };
  const std::string unreadable = "The response body could not be read: ";
  const std::string reset = "Recv failure: Connection reset by peer";
  const std::string remaining = "transfer closed with " + std::to_string(document.size() - 10) + " bytes remaining to read";
  // A failure of the call without an answer to show: no status, no kind of sign-service error.
  const Json unreadableEntry = {{"Code", 5}, {"Name", "Error"}, {"SignServiceErrorType", nullptr}, {"SignServiceStatusCode", nullptr}};
  ScriptedResponse notGzip = ScriptedResponse::Json(200, document);
  notGzip.WithHeader("Content-Encoding", "gzip");
  const std::vector<AnswerCase> cases = {
      {"Content-Length larger than what is sent, closed", KeyType::EcP256, answer().CutAfter(10), "ERROR", unreadable + remaining,
       {}, {}, unreadableEntry},
      {"Content-Length larger than what is sent, reset", KeyType::EcP256, answer().CutAfter(10, CutEnd::Reset), "ERROR",
       unreadable + reset, {}, {}, unreadableEntry},
      {"headers, then reset", KeyType::EcP256, answer().CutAfter(0, CutEnd::Reset), "ERROR", unreadable + reset, {}, {},
       unreadableEntry},
      {"chunked body without its end, reset", KeyType::EcP256, answer().Chunked().CutAfter(10, CutEnd::Reset), "ERROR",
       unreadable + reset, {}, {}, unreadableEntry},
      {"chunked body without its end, closed", KeyType::EcP256, answer().Chunked().CutAfter(10), "ERROR",
       unreadable + "transfer closed with outstanding read data remaining", {}, {}, unreadableEntry},
      {"gzip body that does not decode", KeyType::EcP256, notGzip, "ERROR",
       unreadable + "Error while processing content unencoding: incorrect header check", {}, {}, unreadableEntry},
      {"problem document cut", KeyType::EcP256, ScriptedResponse::Problem(403).CutAfter(10), "ERROR",
       unreadable + "transfer closed with " + std::to_string(testsupport::ProblemDocument(403).size() - 10) +
           " bytes remaining to read",
       {}, {}, unreadableEntry},
      // The whole chunked body is an answer like any other.
      {"whole chunked body", KeyType::EcP256, answer().Chunked(), "", "", {}, signature},
  };
  ExpectAnswers(cases);
}

// Up to the answer's headers an attempt that breaks off is a transport failure: the request is
// sent again, and the second answer counts.
TEST_F(BackendModeTest, AnAttemptThatBreaksBeforeTheHeadersIsSentAgain) {
  using testsupport::CutEnd;
  // In both cases the connection ends before a single header is sent, once by an orderly close and
  // once by a reset.
  const std::vector<std::pair<std::string, ScriptedResponse>> cases = {
      {"connection closed", ScriptedResponse::Drop()},
      {"connection reset", ScriptedResponse::Drop(CutEnd::Reset)},
  };
  for (const auto& [name, first] : cases) {
    SCOPED_TRACE(name);
    auto channel = MakeChannel(testsupport::KeyType::EcP256, name);
    fake().ClearRequests();
    // Only the first request gets the broken connection; the repeated one is answered with a real
    // signature, which is verified below.
    fake().Enqueue(first);
    const RunResult r = Run("generate-signature", Sign(channel, "EC-256", "SHA-256", testsupport::Base64Encode(payload_)));
    ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
    const auto signature = testsupport::Base64Decode(Json::parse(r.stdoutText)["signature"].get<std::string>());
    ASSERT_TRUE(signature);
    EXPECT_TRUE(testsupport::VerifyPayload(leafStorage_->der, payload_, *signature, testsupport::HashAlgorithm::Sha256));
    // Two requests but, further down, one entry: the entry records the outcome of the signing and
    // not the single attempts.
    EXPECT_EQ(fake().Requests().size(), 2u);
    const auto entries = testsupport::ReadChannelOutput(channel);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["Result"], "Ok");
    EXPECT_NE(LogText().find("will retry after"), std::string::npos) << LogText();
  }
}

TEST_F(BackendModeTest, SixtyFourProcessesSignThroughOneChannel) {
  auto channel = MakeChannel(testsupport::KeyType::EcP256);
  const int kProcesses = 64;
  std::vector<testsupport::RunOptions> runs;
  // The runs share the channel, its output file and the log directory, so their appends compete
  // for the same files.
  for (int i = 0; i < kProcesses; ++i)
    runs.push_back(Options("generate-signature", Sign(channel, "EC-256", "SHA-256", testsupport::Base64Encode(payload_))));
  const auto results = testsupport::RunMany(runs);
  for (const auto& r : results) EXPECT_EQ(r.exitCode, 0) << testsupport::Describe(r);
  const auto entries = testsupport::ReadChannelOutput(channel);  // fails on a torn line
  // One whole entry for each process: fewer would mean lost lines, more would mean that a run
  // recorded itself twice.
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kProcesses));
  for (const auto& entry : entries) {
    EXPECT_EQ(entry["Result"], "Ok");
    EXPECT_EQ(entry["SignServiceCertificateId"], certificateId_);
  }
}

TEST_F(BackendModeTest, HttpProxyCarriesTheRequest) {
  testsupport::TinyProxy proxy;
  auto channel = MakeChannel(testsupport::KeyType::EcP256);
  // The service is reached over HTTPS, and the plugin still has to take its proxy from the
  // lower-case http_proxy variable.
  RunResult r = Run("generate-signature", Sign(channel, "EC-256", "SHA-256", testsupport::Base64Encode(payload_)),
                    {{"http_proxy", proxy.Url()}});
  ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
  // Cuts off the scheme and the address, which leaves the port and whatever path follows it. The
  // path is removed below, at the first slash.
  const auto port = fake().ApiUrl().substr(std::string("https://127.0.0.1:").size());
  // Has to stop the test when it fails, because the next line reads the first element.
  ASSERT_GE(proxy.Requests().size(), 1u);
  // CONNECT asks the proxy for a tunnel, so it learns the host and the port but not the request
  // itself.
  EXPECT_EQ(proxy.Requests()[0], "CONNECT 127.0.0.1:" + port.substr(0, port.find('/')) + " HTTP/1.1");
}

// What the calling side or a neighbour may leave in the channel directory in place of the two
// files: nothing blocks, nothing beyond a bound is read, no link is followed for the output.
TEST_F(BackendModeTest, ChannelFilesThatAreNoPlainFileAreRefusedWithoutWaiting) {
  namespace fs = std::filesystem;
  // The same 16 MiB as for response bodies, here applied to the channel input.
  constexpr std::size_t kLimit = 16u * 1024 * 1024;
  struct Case {
    const char* name;
    std::function<void(const fs::path& channel)> plant;
    bool describes;  // describe-key still answers
  };
  // Gives a function that lengthens the valid input to exactly this size, so the length is the
  // only difference between the case that passes and the one that is refused.
  auto padded = [](std::size_t size) {
    return [size](const fs::path& channel) {
      std::string text = testsupport::ReadFile(channel / testsupport::kChannelInputFileName);
      text.resize(size, ' ');  // white space after the value: valid JSON, as long as it is allowed in
      testsupport::WriteChannelInputText(channel, text);
    };
  };
  // Moves the real input aside under a second name, which one case links to, and then lets the
  // case put something else in its place.
  auto replaceInput = [](const std::function<void(const fs::path& input)>& make) {
    return [make](const fs::path& channel) {
      const fs::path input = channel / testsupport::kChannelInputFileName;
      fs::rename(input, channel / "real-input.json");
      make(input);
    };
  };
  // Opening a FIFO without a writer would normally block, and reading /dev/zero would never end. A
  // link is not refused as such for the input: one to a regular file is followed. Its target is
  // relative and therefore resolved in the channel directory.
  const std::vector<Case> cases = {
      {"input a FIFO", replaceInput([](const fs::path& input) { ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0); }), false},
      {"input a link to /dev/zero", replaceInput([](const fs::path& input) { fs::create_symlink("/dev/zero", input); }), false},
      {"input a link to a regular file", replaceInput([](const fs::path& input) { fs::create_symlink("real-input.json", input); }),
       true},
      {"input at the size limit", padded(kLimit), true},
      {"input beyond the size limit", padded(kLimit + 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto channel = MakeChannel(testsupport::KeyType::EcP256, c.name);
    c.plant(channel);
    auto options = Options("describe-key", Describe(channel));
    // Turns a plugin that hangs on one of these files into a failed check instead of a test that
    // never ends.
    options.timeout = std::chrono::seconds(30);
    RunResult r = testsupport::Run(options);
    ASSERT_FALSE(r.timedOut);
    if (c.describes) {
      EXPECT_EQ(r.exitCode, 0) << testsupport::Describe(r);
      EXPECT_NE(r.stdoutText.find("\"EC-256\""), std::string::npos);
    } else {
      EXPECT_EQ(r.exitCode, 1);
      // The refused inputs give the same message as malformed JSON; the caller does not learn what
      // stood in the file's place.
      EXPECT_EQ(ErrorDocument(r), (Json{{"errorCode", "VALIDATION_ERROR"}, {"errorMessage", "CommunicationChannel input could not be parsed"}}));
    }
  }
}

TEST_F(BackendModeTest, OutputFileThatIsNoPlainFileTakesNoEntry) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    bool fifo;
    bool fifoReader;                      // the test holds the FIFO's read end open meanwhile
    std::optional<std::string> linkTo;    // the output file is a symbolic link to this name
    bool targetExists;
  };
  const std::vector<Case> cases = {
      {"FIFO without reader", true, false, std::nullopt, false},
      {"FIFO with a reader", true, true, std::nullopt, false},
      {"link to another file", false, false, "victim.json", true},
      {"dangling link", false, false, "victim.json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto channel = MakeChannel(testsupport::KeyType::EcP256, c.name);
    const fs::path output = channel / testsupport::kChannelOutputFileName;
    const fs::path target = channel / "victim.json";
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(output.c_str(), 0600), 0);
    }
    // Opened without blocking, as a plain open for reading would wait for a writer. The reader
    // matters because a FIFO that has one could be opened for writing and would accept the entry.
    const int reader = c.fifoReader ? ::open(output.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    // The descriptor has to exist exactly when the case asks for a reader, so a failed open is
    // noticed here.
    ASSERT_EQ(c.fifoReader, reader >= 0);
    if (c.targetExists) testsupport::WriteFile(target, "precious\n");
    if (c.linkTo) fs::create_symlink(*c.linkTo, output);

    auto options = Options("generate-signature", Sign(channel, "EC-256", "SHA-256", testsupport::Base64Encode(payload_)));
    options.timeout = std::chrono::seconds(30);
    RunResult r = testsupport::Run(options);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1) << testsupport::Describe(r);
    EXPECT_EQ(r.stdoutText, "");
    // The success entry could not be appended, nor the error entry after it: that last failure
    // is the one reported.
    EXPECT_EQ(ErrorDocument(r),
              (Json{{"errorCode", "ERROR"}, {"errorMessage", "Could not append to output file '" + output.string() + "'."}}));
    if (reader >= 0) {
      char byte;
      // Zero means that no writer is there, and a negative result that there is nothing to read.
      // Only a positive count would show that part of an entry arrived.
      EXPECT_LE(::read(reader, &byte, 1), 0) << "an entry went into the FIFO";
      ::close(reader);
    }
    if (c.linkTo) {
      // The link itself has to remain: replacing it with a regular file would be a way of writing
      // the entry, too.
      EXPECT_TRUE(fs::is_symlink(output));
      if (c.targetExists) {
        EXPECT_EQ(testsupport::ReadFile(target), "precious\n");
      } else {
        EXPECT_FALSE(fs::exists(target)) << "the dangling link's target was created";
      }
    }
  }
}

// A full file system takes part of a line or nothing: the output file ends as it was, with no
// half entry that the next request's line would join, and the request reports the failure.
TEST_F(BackendModeTest, FullFileSystemLeavesNoHalfEntry) {
  namespace fs = std::filesystem;
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  // The file system hands out memory by the page, so the sizes below are set relative to it.
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  struct Case {
    const char* name;
    std::size_t earlierBytes;  // what the output file held before; the rest of its page is free
  };
  // In the first case the output file fills its page exactly and a further byte needs a page that
  // is not to be had. In the second, 40 bytes are still free, less than one entry, so a write can
  // succeed in part and that part has to be taken back.
  for (const Case c : {Case{"no room at all", page}, Case{"room for part of a line", page - 40}}) {
    SCOPED_TRACE(c.name);
    const fs::path mountPoint = dir_.MakeDir(std::string("full-") + std::to_string(c.earlierBytes));
    ASSERT_EQ(::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k,mode=0700"), 0) << std::strerror(errno);
    // Unmounts on each way out of the case, a failed assertion included, and so before the fixture
    // removes the temporary directory. MNT_DETACH takes the mount away even if something in it is
    // still open.
    struct Unmount {
      fs::path path;
      ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};

    const fs::path channel = mountPoint / "channel";
    // MakeChannel puts its channel into the fixture's directory, on the ordinary file system, so
    // the input is copied to a channel on the small one.
    auto made = MakeChannel(testsupport::KeyType::EcP256, c.name);
    fs::create_directory(channel);
    fs::copy_file(made / testsupport::kChannelInputFileName, channel / testsupport::kChannelInputFileName);
    // Filled with lines of 99 letters and a line feed up to the exact size, the last line being
    // shorter. For a page of 4096 and 40 bytes to spare, 40 full lines make 4000 bytes and the
    // last one has 55 letters and its feed, 4056 in all.
    std::string earlier;
    while (earlier.size() < c.earlierBytes) earlier += std::string(std::min<std::size_t>(99, c.earlierBytes - earlier.size() - 1), 'e') + "\n";
    testsupport::WriteFile(channel / testsupport::kChannelOutputFileName, earlier);
    {
      // Fill every free block of the file system.
      const int filler = ::open((mountPoint / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(filler, 0);
      const std::string block(page, 'f');
      // Writes whole pages until the file system takes no more. The output file was written before
      // this, as there would be no room for it afterwards.
      while (::write(filler, block.data(), block.size()) > 0) {
      }
      ::close(filler);
    }

    RunResult r = Run("generate-signature", Sign(channel, "EC-256", "SHA-256", testsupport::Base64Encode(payload_)));
    EXPECT_EQ(r.exitCode, 1) << testsupport::Describe(r);
    EXPECT_EQ(ErrorDocument(r)["errorMessage"],
              "Could not append to output file '" + (channel / testsupport::kChannelOutputFileName).string() + "'.");
    const std::string after = testsupport::ReadChannelOutputText(channel);
    // Compared inside EXPECT_TRUE so that a failure does not print both texts; the message shows
    // the size and at most the last 60 bytes.
    EXPECT_TRUE(after == earlier) << after.size() << " bytes, ending in: " << after.substr(after.size() - std::min<std::size_t>(after.size(), 60));
  }
}

// A file-size limit ("ulimit -f") is a full disk, not a signal that kills the run: an append that
// crosses it is taken back, the request reports the failure, and the next run's entry starts a
// line of its own.
TEST_F(BackendModeTest, AFileSizeLimitLeavesNoHalfEntry) {
  namespace fs = std::filesystem;
  constexpr std::uint64_t kLimitKibibytes = 64;
  struct Case {
    const char* name;
    std::size_t earlierBytes;  // what the output file held before
  };
  for (const Case c : {Case{"at the limit", kLimitKibibytes * 1024}, Case{"room for part of an entry", kLimitKibibytes * 1024 - 40}}) {
    SCOPED_TRACE(c.name);
    auto channel = MakeChannel(testsupport::KeyType::EcP256, c.name);
    const fs::path output = channel / testsupport::kChannelOutputFileName;
    std::string earlier;
    while (earlier.size() < c.earlierBytes) earlier += std::string(std::min<std::size_t>(99, c.earlierBytes - earlier.size() - 1), 'e') + "\n";
    testsupport::WriteFile(output, earlier);

    auto limited = Options("generate-signature", Sign(channel, "EC-256", "SHA-256", testsupport::Base64Encode(payload_)));
    testsupport::LimitFileSize(limited, kLimitKibibytes);
    const RunResult r = testsupport::Run(limited);
    ASSERT_EQ(r.signal, 0) << testsupport::Describe(r);
    EXPECT_EQ(r.exitCode, 1) << testsupport::Describe(r);
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_EQ(ErrorDocument(r), (Json{{"errorCode", "ERROR"}, {"errorMessage", "Could not append to output file '" + output.string() + "'."}}));
    const std::string after = testsupport::ReadChannelOutputText(channel);
    EXPECT_TRUE(after == earlier) << after.size() << " bytes, ending in: " << after.substr(after.size() - std::min<std::size_t>(after.size(), 60));

    const RunResult next = Run("generate-signature", Sign(channel, "EC-256", "SHA-256", testsupport::Base64Encode(payload_)));
    EXPECT_EQ(next.exitCode, 0) << testsupport::Describe(next);
    const std::string text = testsupport::ReadChannelOutputText(channel);
    ASSERT_EQ(text.substr(0, earlier.size()), earlier);
    const std::string line = text.substr(earlier.size());
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    const Json entry = Json::parse(line, nullptr, false);
    ASSERT_TRUE(entry.is_object()) << line;
    EXPECT_EQ(entry["Result"], "Ok");
  }
}

// The file system takes the line and then loses it (fsync or close reports an I/O error): the
// line stands in the file, so the request fails without a second entry after it.
TEST_F(BackendModeTest, AnEntryLostAfterItsWriteIsTheOnlyEntry) {
  struct Case {
    const char* name;
    const char* failingCall;
    std::optional<ScriptedResponse> fallback;
    // Also the value expected in the file: a success entry has a null ErrorCode, so the same
    // comparison serves both kinds.
    Json entryErrorCode;  // null: the success entry
  };
  const std::vector<Case> cases = {
      {"fsync after the success entry", "fsync", std::nullopt, nullptr},
      {"close after the success entry", "close", std::nullopt, nullptr},
      {"fsync after an error entry", "fsync", ScriptedResponse::Problem(403),
       Json{{"Code", 2}, {"Name", "AccessDenied"}, {"SignServiceErrorType", "NonSuccessStatusCode"}, {"SignServiceStatusCode", 403}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto channel = MakeChannel(testsupport::KeyType::EcP256, c.name);
    fake().SetFallback(c.fallback);
    // The preloaded library is told which call is to fail and for which path suffix, that of the
    // channel's output file.
    auto options = Options("generate-signature", Sign(channel, "EC-256", "SHA-256", testsupport::Base64Encode(payload_)),
                           {{"LD_PRELOAD", TREVASKO_FAILING_FILE_CALLS},
                            {"TREVASKO_TEST_FAIL_CALL", c.failingCall},
                            {"TREVASKO_TEST_FAIL_PATH_SUFFIX", "/" + std::string(testsupport::kChannelOutputFileName)}});
    // A sanitizer runtime then is not the first library; that is what the preload is for.
    auto& asan = (*options.environment)["ASAN_OPTIONS"];
    // Options are separated by colons, so one is added only when something is already there: an
    // empty value becomes the option alone.
    asan += (asan.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
    RunResult r = testsupport::Run(options);
    fake().SetFallback(std::nullopt);
    EXPECT_EQ(r.exitCode, 1) << testsupport::Describe(r);
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_EQ(ErrorDocument(r),
              (Json{{"errorCode", "ERROR"},
                    {"errorMessage", "Could not append to output file '" + (channel / testsupport::kChannelOutputFileName).string() + "'."}}));
    const auto entries = testsupport::ReadChannelOutput(channel);
    // An error entry after the lost one would make this 2. Unlike on a full file system the line
    // does stand in the file here, so it is the only one that may be there.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["Result"], c.entryErrorCode.is_null() ? "Ok" : "Error");
    EXPECT_EQ(entries[0]["ErrorCode"], c.entryErrorCode);
  }
}

// Notation always connects all three streams; a caller that closes one gets the failure of the
// stream, and no file the plugin opens takes the stream's place.
TEST_F(BackendModeTest, ClosedStandardStreamsForEveryCommand) {
  using testsupport::StderrMode;
  using testsupport::StdinMode;
  using testsupport::StdoutMode;
  struct Case {
    const char* command;
    bool in, out, err;  // closed
    int exitCode;
    std::string errorMessage;  // the error document's, when standard error is open; "" for none
    std::size_t entries;       // in the channel's output file
  };
  const std::string cannotRead = "Cannot read standard input: Bad file descriptor";
  const std::string cannotWrite = "Cannot write standard output: Bad file descriptor";
  // Getting the metadata does not read standard input, so closing that stream does no harm there,
  // while the other two commands fail. Closed standard error alone changes no exit code. With the
  // three closed, a signing request already fails at reading its input, so it leaves no entry,
  // whereas with only the two outputs closed the entry has been written.
  const std::vector<Case> cases = {
      {"get-plugin-metadata", true, false, false, 0, "", 0},
      {"get-plugin-metadata", false, true, false, 1, cannotWrite, 0},
      {"get-plugin-metadata", false, false, true, 0, "", 0},
      {"get-plugin-metadata", false, true, true, 1, "", 0},
      {"get-plugin-metadata", true, true, true, 1, "", 0},
      {"describe-key", true, false, false, 1, cannotRead, 0},
      {"describe-key", false, true, false, 1, cannotWrite, 0},
      {"describe-key", false, false, true, 0, "", 0},
      {"describe-key", false, true, true, 1, "", 0},
      {"describe-key", true, true, true, 1, "", 0},
      {"generate-signature", true, false, false, 1, cannotRead, 0},
      // The signature was made and recorded before the response could not be written.
      {"generate-signature", false, true, false, 1, cannotWrite, 1},
      {"generate-signature", false, false, true, 0, "", 1},
      {"generate-signature", false, true, true, 1, "", 1},
      {"generate-signature", true, true, true, 1, "", 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = std::string(c.command) + (c.in ? " in" : "") + (c.out ? " out" : "") + (c.err ? " err" : "");
    SCOPED_TRACE(name);
    // A directory of its own for the logs of this run, so that the search at the end looks at the
    // files of this case only.
    testsupport::TempDir logs;
    auto channel = MakeChannel(testsupport::KeyType::EcP256, "streams-" + std::to_string(n++));
    const std::string request = std::string(c.command) == "describe-key"
                                    ? Describe(channel)
                                    : Sign(channel, "EC-256", "SHA-256", testsupport::Base64Encode(payload_));
    // The console log is switched off, so standard error holds the error document or nothing and
    // can be compared with the empty string.
    auto options = Options(c.command, request,
                           {{"TREVASKO_LOG_CONSOLE_LEVEL", "none"}, {"TREVASKO_LOG_FILE_LEVEL", "info"},
                            {"TREVASKO_LOG_FILE_DIRECTORY", (logs.Path() / "logs").string()}});
    if (c.in) options.stdinMode = StdinMode::Closed;
    if (c.out) options.stdoutMode = StdoutMode::Closed;
    if (c.err) options.stderrMode = StderrMode::Closed;
    RunResult r = testsupport::Run(options);
    EXPECT_EQ(r.exitCode, c.exitCode) << testsupport::Describe(r);
    // Covers success as well as the cases with standard error closed, where a failure has nowhere
    // to be reported and only the exit code tells of it.
    if (c.errorMessage.empty()) {
      EXPECT_EQ(r.stderrText, "");
    } else {
      EXPECT_EQ(ErrorDocument(r), (Json{{"errorCode", "ERROR"}, {"errorMessage", c.errorMessage}})) << r.stderrText;
    }
    if (c.exitCode == 0 && !c.out) {
      EXPECT_FALSE(r.stdoutText.empty());
    }
    EXPECT_EQ(testsupport::ReadChannelOutput(channel).size(), c.entries);
    // Neither the response nor the error document went into a log file or the lock file.
    std::error_code ec;
    // A newly opened file gets the lowest free descriptor. With a standard stream closed that
    // could be 1 or 2, and the plugin's response or error document would then land in the file.
    // The texts below are typical of the two documents and must not occur in what was opened.
    for (const auto& file : std::filesystem::directory_iterator(logs.Path() / "logs", ec)) {
      const std::string text = testsupport::ReadFile(file.path());
      EXPECT_EQ(text.find("\"errorCode\""), std::string::npos) << file.path();
      EXPECT_EQ(text.find("SIGNATURE_GENERATOR.RAW"), std::string::npos) << file.path();
      EXPECT_EQ(text.find("\"keySpec\""), std::string::npos) << file.path();
      EXPECT_EQ(text.find("\"signature\""), std::string::npos) << file.path();
    }
  }
}

}  // namespace
