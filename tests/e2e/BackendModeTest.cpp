// Backend mode end to end: the real plugin binary, a channel directory as key id, and the fake
// sign service over HTTPS with the test CA trusted through SSL_CERT_FILE.
#include <gtest/gtest.h>

#include <chrono>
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
#include "tests/support/TinyProxy.hpp"

namespace {

using Json = nlohmann::ordered_json;
using testsupport::RunResult;
using testsupport::ScriptedResponse;

constexpr const char* kPassword = "Recognisable-Pa55word-7f3e";

class BackendModeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { shared_ = std::make_unique<Shared>(); }
  static void TearDownTestSuite() { shared_.reset(); }

  void SetUp() override {
    fake().ClearRequests();
    fake().SetFallback(std::nullopt);
  }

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
    leafStorage_.emplace(ca().IssueLeaf(type));
    const auto& leaf = *leafStorage_;
    certificateId_ = fake().AddCertificate(leaf.key);
    Json input = testsupport::ChannelInput(fake(), certificateId_, leaf, {leaf.der, ca().Intermediate().der, ca().Root().der});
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

  testsupport::RunOptions Options(const std::string& command, std::string stdinText, testsupport::Environment extra = {}) const {
    testsupport::RunOptions options;
    options.argv = {TREVASKO_PLUGIN_PATH, command};
    options.environment = testsupport::MinimalEnvironment(dir_);
    options.environment->emplace("SSL_CERT_FILE", shared_->caFile.string());
    options.environment->emplace("TREVASKO_LOG_FILE_DIRECTORY", (dir_.Path() / "logs").string());
    options.environment->emplace("TREVASKO_LOG_FILE_LEVEL", "trace");
    options.environment->emplace("TREVASKO_LOG_CONSOLE_LEVEL", "trace");
    for (auto& [k, v] : extra) (*options.environment)[k] = v;
    options.stdinText = std::move(stdinText);
    return options;
  }
  RunResult Run(const std::string& command, std::string stdinText, testsupport::Environment extra = {}) {
    RunResult result = testsupport::Run(Options(command, std::move(stdinText), std::move(extra)));
    outputs_ += result.stdoutText + "\n" + result.stderrText + "\n";
    return result;
  }

  std::string LogText() const {
    std::string text;
    std::error_code ec;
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
    EXPECT_EQ(LogText().find("Basic "), std::string::npos);
  }

  // The console log (Trace and up) shares standard error; the error document comes last.
  static Json ErrorDocument(const RunResult& r) {
    const auto start = r.stderrText.rfind("{\n  \"errorCode\"");
    if (start == std::string::npos) return nullptr;
    return Json::parse(r.stderrText.substr(start));
  }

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
    auto channel = MakeChannel(c.key, c.keySpec);
    RunResult r = Run("describe-key", Describe(channel));
    ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
    EXPECT_EQ(r.stdoutText, "{\n  \"keyId\": \"" + channel.string() + "\",\n  \"keySpec\": \"" + c.keySpec + "\"\n}");
    EXPECT_EQ(testsupport::ReadChannelOutputText(channel), "");
  }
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
    for (std::size_t i = 0; i < chain.size(); ++i) EXPECT_EQ(response["certificateChain"][i], testsupport::Base64Encode(chain[i]));
    const auto leafDer = testsupport::Base64Decode(response["certificateChain"][0].get<std::string>());
    EXPECT_TRUE(testsupport::VerifyPayload(*leafDer, payload_, *signature, c.verifyHash));

    const std::string text = testsupport::ReadChannelOutputText(channel);
    const auto entries = testsupport::ReadChannelOutput(channel);
    ASSERT_EQ(entries.size(), 1u);
    const auto timestamp = entries[0]["Timestamp"].get<std::int64_t>();
    EXPECT_GE(timestamp, before);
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
    std::optional<ScriptedResponse> fallback;
    std::string payload;
    std::string errorCode;
    std::string errorMessage;  // empty: not compared
    std::optional<Json> entryErrorCode;
  };
  auto code = [](int c, const char* name, Json type = nullptr, Json status = nullptr) {
    return Json{{"Code", c}, {"Name", name}, {"SignServiceErrorType", type}, {"SignServiceStatusCode", status}};
  };
  const std::string payload = testsupport::Base64Encode(payload_);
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

TEST_F(BackendModeTest, TotalTimeoutIsThrottledOrTimeoutWithRetryLines) {
  struct Case {
    const char* name;
    ScriptedResponse fallback;
    std::string errorCode;
    std::string errorMessage;
    std::string retryResult;  // in the retry lines
  };
  const std::vector<Case> cases = {
      {"throttled", ScriptedResponse::Problem(429), "THROTTLED", "Trevasko API call has been throttled with status code 429.",
       "failed (TooManyRequests), will retry after"},
      {"unavailable", ScriptedResponse::Problem(503), "TIMEOUT",
       "Trevasko API call failed because the total timeout has been reached (last HTTP status code: 503).",
       "failed (ServiceUnavailable), will retry after"},
      {"slow answers", ScriptedResponse::Real().After(std::chrono::milliseconds(3000)), "TIMEOUT",
       "Trevasko API call failed because the total timeout has been reached (last HTTP status code: <none yet>).",
       "of HTTP request (operation key: "},
  };
  for (const auto& c : cases) {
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
}

TEST_F(BackendModeTest, SixtyFourProcessesSignThroughOneChannel) {
  auto channel = MakeChannel(testsupport::KeyType::EcP256);
  const int kProcesses = 64;
  std::vector<testsupport::RunOptions> runs;
  for (int i = 0; i < kProcesses; ++i)
    runs.push_back(Options("generate-signature", Sign(channel, "EC-256", "SHA-256", testsupport::Base64Encode(payload_))));
  const auto results = testsupport::RunMany(runs);
  for (const auto& r : results) EXPECT_EQ(r.exitCode, 0) << testsupport::Describe(r);
  const auto entries = testsupport::ReadChannelOutput(channel);  // fails on a torn line
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kProcesses));
  for (const auto& entry : entries) {
    EXPECT_EQ(entry["Result"], "Ok");
    EXPECT_EQ(entry["SignServiceCertificateId"], certificateId_);
  }
}

TEST_F(BackendModeTest, HttpProxyCarriesTheRequest) {
  testsupport::TinyProxy proxy;
  auto channel = MakeChannel(testsupport::KeyType::EcP256);
  RunResult r = Run("generate-signature", Sign(channel, "EC-256", "SHA-256", testsupport::Base64Encode(payload_)),
                    {{"http_proxy", proxy.Url()}});
  ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
  const auto port = fake().ApiUrl().substr(std::string("https://127.0.0.1:").size());
  ASSERT_GE(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0], "CONNECT 127.0.0.1:" + port.substr(0, port.find('/')) + " HTTP/1.1");
}

}  // namespace
