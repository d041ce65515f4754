// Servers and settings that try to hold the plugin past its time-outs or make it work without
// bound: the real binary, run as Notation runs it, against the real local fakes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/Channel.hpp"
#include "tests/support/FakeSignService.hpp"
#include "tests/support/FakeTrevaskoApi.hpp"
#include "tests/support/Process.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestCa.hpp"
#include "tests/support/TestNames.hpp"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testsupport::Bytes;
using testsupport::FakeTrevaskoApi;
using testsupport::KeyType;
using testsupport::RunResult;
using testsupport::ScriptedResponse;
using Operation = FakeTrevaskoApi::Operation;

constexpr const char* kProject = "my-project";
constexpr const char* kLogFile = "Trevasko.CryptoProviders.Notation.txt";
const std::string kNoStatusYet =
    "Trevasko API call failed because the total timeout has been reached (last HTTP status code: <none yet>).";
// The entry of a failure that is no failure of communicating with the sign service.
const Json kGenericErrorEntry = {{"Code", 5}, {"Name", "Error"}, {"SignServiceErrorType", nullptr}, {"SignServiceStatusCode", nullptr}};

class HostileServerTest : public ::testing::Test {
 protected:
  struct Shared {
    testsupport::TempDir dir;
    testsupport::TestCa ca;
    testsupport::FakeSignService signService{ca};
    testsupport::FakeTrevaskoApi api{ca};
    std::filesystem::path caFile = ca.WriteCaBundle(dir / "ca.pem");
  };
  static void SetUpTestSuite() { shared_ = std::make_unique<Shared>(); }
  static void TearDownTestSuite() { shared_.reset(); }
  void SetUp() override {
    signService().ClearRequests();
    signService().SetFallback(std::nullopt);
    api().ClearRequests();
    for (Operation operation : {Operation::MySigningPolicies, Operation::SignHash, Operation::GetX509CertificateChain})
      api().SetFallback(operation, std::nullopt);
  }

  static testsupport::FakeSignService& signService() { return shared_->signService; }
  static FakeTrevaskoApi& api() { return shared_->api; }
  static testsupport::TestCa& ca() { return shared_->ca; }

  using Overrides = std::map<std::string, std::optional<std::string>>;

  // A channel of a new EC P-256 leaf at the fake sign service; `edit` changes its input document.
  std::filesystem::path MakeChannel(const std::string& name, const std::function<void(Json&)>& edit = {}) {
    const auto leaf = ca().IssueLeaf(KeyType::EcP256);
    const std::string certificateId = signService().AddCertificate(leaf.key);
    Json input = testsupport::ChannelInput(signService(), certificateId, leaf, {leaf.der, ca().Intermediate().der, ca().Root().der});
    if (edit) edit(input);
    const auto path = dir_.Path() / name;
    testsupport::WriteChannelInput(path, input);
    return path;
  }
  // A signing policy "my-project/<slug>" of a new EC P-256 leaf.
  void AddPolicy(const std::string& slug) {
    const auto leaf = ca().IssueLeaf(KeyType::EcP256, "Signing " + slug);
    api().AddSigningPolicy(
        testsupport::ApiSigningPolicy::For(kProject, slug, leaf, {leaf.der, ca().Intermediate().der, ca().Root().der}));
  }

  static std::string SignRequest(const std::string& keyId, std::optional<Json> pluginConfig = std::nullopt) {
    Json request{{"contractVersion", "1.0"}, {"keyId", keyId}, {"keySpec", "EC-256"}, {"hashAlgorithm", "SHA-256"},
                 {"payload", testsupport::Base64Encode(Bytes{'h', 'o', 's', 't', 'i', 'l', 'e'})}};
    if (pluginConfig) request["pluginConfig"] = *pluginConfig;
    return request.dump();
  }

  testsupport::RunOptions Options(std::string stdinText, const Overrides& overrides) const {
    testsupport::RunOptions options;
    options.argv = {TREVASKO_PLUGIN_PATH, "generate-signature"};
    options.executable = TREVASKO_PLUGIN_PATH;
    options.environment = testsupport::MinimalEnvironment(dir_);
    auto& env = *options.environment;
    env["SSL_CERT_FILE"] = shared_->caFile.string();
    env["TREVASKO_API_URL"] = api().ApiUrl();
    env["TREVASKO_API_TOKEN"] = api().ApiToken();
    env["TREVASKO_ORGANIZATION_ID"] = api().OrganizationId();
    env["TREVASKO_LOG_FILE_DIRECTORY"] = (dir_.Path() / "logs").string();
    env["TREVASKO_LOG_FILE_LEVEL"] = "trace";
    for (const auto& [name, value] : overrides) {
      if (value)
        env[name] = *value;
      else
        env.erase(name);
    }
    options.stdinText = std::move(stdinText);
    // A run held far past its time-outs fails here instead of holding the suite.
    options.timeout = 60s;
    return options;
  }
  RunResult Run(std::string stdinText, const Overrides& overrides = {}) {
    return testsupport::Run(Options(std::move(stdinText), overrides));
  }

  std::string LogText() const {
    std::ifstream in(dir_.Path() / "logs" / kLogFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::size_t LogCount(const std::string& text) const {
    const std::string log = LogText();
    std::size_t count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }

  static std::pair<std::string, std::string> ErrorOf(const RunResult& result) {
    const Json document = Json::parse(result.stderrText);
    return {document.at("errorCode").get<std::string>(), document.at("errorMessage").get<std::string>()};
  }
  static void ExpectFailure(const RunResult& result, const std::string& code, const std::string& message) {
    ASSERT_EQ(result.exitCode, 1) << testsupport::Describe(result);
    EXPECT_EQ(result.stdoutText, "");
    EXPECT_EQ(ErrorOf(result), std::make_pair(code, message)) << testsupport::Describe(result);
  }
  static void ExpectEntry(const std::filesystem::path& channel, const Json& errorCode) {
    const auto entries = testsupport::ReadChannelOutput(channel);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["Result"], "Error");
    EXPECT_EQ(entries[0]["ErrorCode"], errorCode);
  }

  static inline std::unique_ptr<Shared> shared_;
  testsupport::TempDir dir_;
};

// The answers of a retried status whose body stalls, comes slowly, breaks off or grows past the
// size limit. The status alone says "try again": the answer is given up as soon as its headers
// are complete, its body never awaited, and the request goes out again after the back-off.
std::vector<std::pair<std::string, ScriptedResponse>> RetriedAnswersWithHostileBodies() {
  return {
      {"503, body 50 s late", ScriptedResponse::Problem(503).BodyAfter(50s)},
      {"503, body 3 s late", ScriptedResponse::Problem(503).BodyAfter(3s)},
      {"429, body 50 s late", ScriptedResponse::Problem(429).BodyAfter(50s)},
      {"502, body cut", ScriptedResponse::Status(502, "<html></html>", "text/html").CutAfter(6)},
      {"503, body reset", ScriptedResponse::Status(503, "<html></html>", "text/html").CutAfter(6, testsupport::CutEnd::Reset)},
      {"503, body of 20 MiB", ScriptedResponse::Status(503, "<html>", "text/html").RepeatedTo(20u << 20)},
      {"504, gzip body that does not decode",
       ScriptedResponse::Status(504, "<html></html>", "text/html").WithHeader("Content-Encoding", "gzip")},
  };
}

const char* RetryResult(const ScriptedResponse& answer) {
  switch (answer.status) {
    case 429: return "TooManyRequests";
    case 502: return "BadGateway";
    case 503: return "ServiceUnavailable";
    case 504: return "GatewayTimeout";
  }
  return "";
}

// One hostile answer a case, so that ctest runs the cases side by side.
class HostileBodyTest : public HostileServerTest, public ::testing::WithParamInterface<std::size_t> {
 public:
  static std::string NameOf(const ::testing::TestParamInfo<std::size_t>& info) {
    return testsupport::TestNameOf(RetriedAnswersWithHostileBodies().at(info.param).first);
  }

 protected:
  static ScriptedResponse Answer() { return RetriedAnswersWithHostileBodies().at(GetParam()).second; }
};

TEST_P(HostileBodyTest, BackendRetriesItAtItsHeaders) {
  const ScriptedResponse answer = Answer();
  const auto channel = MakeChannel("channel");
  signService().Enqueue(answer);
  const RunResult result = Run(SignRequest(channel.string()), {{"TREVASKO_HTTP_REQUEST_TIMEOUT_IN_SECONDS", "1"},
                                                               {"TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", "20"}});
  ASSERT_EQ(result.exitCode, 0) << testsupport::Describe(result);
  EXPECT_EQ(signService().Requests().size(), 2u);
  const auto entries = testsupport::ReadChannelOutput(channel);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["Result"], "Ok");
  EXPECT_EQ(LogCount(std::string("failed (") + RetryResult(answer) + "), will retry after"), 1u) << LogText();
  // The answer's headers came at once: the attempt never reached its time-out.
  EXPECT_EQ(LogCount("attempt reached, aborting attempt."), 0u) << LogText();
}

TEST_P(HostileBodyTest, FrontendRetriesItAtItsHeaders) {
  const ScriptedResponse answer = Answer();
  AddPolicy("p");
  api().Enqueue(Operation::SignHash, answer);
  const RunResult result = Run(SignRequest(std::string(kProject) + "/p"), {{"TREVASKO_HTTP_REQUEST_TIMEOUT_IN_SECONDS", "1"},
                                                                           {"TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", "20"}});
  ASSERT_EQ(result.exitCode, 0) << testsupport::Describe(result);
  EXPECT_EQ(api().Requests(Operation::SignHash).size(), 2u);
  EXPECT_EQ(LogCount(std::string("failed (") + RetryResult(answer) + "), will retry after"), 1u) << LogText();
  EXPECT_EQ(LogCount("attempt reached, aborting attempt."), 0u) << LogText();
}

INSTANTIATE_TEST_SUITE_P(RetriedStatus, HostileBodyTest, ::testing::Range<std::size_t>(0, RetriedAnswersWithHostileBodies().size()),
                         HostileBodyTest::NameOf);

// A sign service that answers 429 again and again and never sends the body: every answer is
// retried at its headers, and the total time-out reports the throttling.
TEST_F(HostileServerTest, StalledThrottlingEndsInThrottled) {
  const auto channel = MakeChannel("throttled");
  signService().SetFallback(ScriptedResponse::Problem(429).BodyAfter(50s));
  const RunResult result = Run(SignRequest(channel.string()), {{"TREVASKO_HTTP_REQUEST_TIMEOUT_IN_SECONDS", "1"},
                                                               {"TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", "3"}});
  ExpectFailure(result, "THROTTLED", "Trevasko API call has been throttled with status code 429.");
  EXPECT_GE(signService().Requests().size(), 2u);
  EXPECT_GE(LogCount("failed (TooManyRequests), will retry after"), 1u) << LogText();
  ExpectEntry(channel, {{"Code", 5}, {"Name", "Error"}, {"SignServiceErrorType", "GeneralCommunicationError"},
                        {"SignServiceStatusCode", nullptr}});
}

// An answer with 100,000 header fields is refused as it arrives, each attempt as a transport
// failure of its own, long before the attempt's time-out.
TEST_F(HostileServerTest, AnEndlessHeaderBlockIsRefusedAsItArrives) {
  ScriptedResponse answer = ScriptedResponse::Json(200, "{}");
  for (int i = 0; i < 100000; ++i) answer.WithHeader("X-Header-" + std::to_string(i), "v");
  const auto channel = MakeChannel("headers");
  signService().SetFallback(answer);
  const RunResult result = Run(SignRequest(channel.string()), {{"TREVASKO_HTTP_REQUEST_TIMEOUT_IN_SECONDS", "2"},
                                                               {"TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", "4"}});
  ExpectFailure(result, "TIMEOUT", kNoStatusYet);
  EXPECT_GE(LogCount("failed (The response carries more than 300 header lines.), will retry after"), 1u) << LogText();
  EXPECT_EQ(LogCount("attempt reached, aborting attempt."), 0u) << LogText();
}

// A credential too long for any header is refused at once, naming the header and not its value,
// before any connection is made.
TEST_F(HostileServerTest, AHeaderValueTooLongToSendFailsAtOnceNamingTheHeader) {
  const std::string longSecret(300u << 10, 'k');
  const std::string refusal = "The format of the value of header 'Authorization' is invalid.";
  {
    SCOPED_TRACE("backend: Basic credentials");
    const auto channel = MakeChannel("long password", [&](Json& input) { input["BasicAuthenticationPassword"] = longSecret; });
    const RunResult result = Run(SignRequest(channel.string()));
    ExpectFailure(result, "VALIDATION_ERROR", refusal);
    EXPECT_TRUE(signService().Requests().empty());
    EXPECT_EQ(result.stderrText.find("kkkkkkkk"), std::string::npos);
    EXPECT_EQ(LogText().find("kkkkkkkk"), std::string::npos);
    EXPECT_EQ(LogText().find("a2tra2tr"), std::string::npos);  // the password in Basic credentials
    EXPECT_NE(LogText().find(refusal), std::string::npos);
  }
  {
    SCOPED_TRACE("frontend: API token");
    AddPolicy("long-token");
    const auto config = dir_.Path() / "config.json";
    std::ofstream(config) << Json{{"ApiToken", longSecret}}.dump();
    const RunResult result =
        Run(SignRequest(std::string(kProject) + "/long-token"), {{"TREVASKO_API_TOKEN", std::nullopt},
                                                                  {"TREVASKO_CONFIG_FILE", config.string()}});
    ExpectFailure(result, "VALIDATION_ERROR", refusal);
    EXPECT_TRUE(api().Requests().empty());
    EXPECT_EQ(result.stderrText.find("kkkkkkkk"), std::string::npos);
    EXPECT_EQ(LogText().find("kkkkkkkk"), std::string::npos);
  }
}

// A URL whose scheme is not http or https (a typo, or another protocol) fails at once with
// ERROR: no connection attempt, no retry, and in backend mode the entry of a failure that is no
// failure of communication.
TEST_F(HostileServerTest, AnUnknownSchemeFailsAtOnceInBothModes) {
  const std::string address = api().ApiUrl().substr(std::string("https").size());  // "://127.0.0.1:<port>/..."
  const std::string signAddress = signService().ApiUrl().substr(std::string("https").size());
  const auto refusal = [](const std::string& scheme, const char* what = "URI") {
    return std::string("The ") + what + " scheme '" + scheme + "' is not supported; only 'http' and 'https' are.";
  };
  for (const std::string scheme : {"htps", "ftp", "file"}) {
    SCOPED_TRACE(scheme);
    // A file URL names no host.
    const auto urlFor = [&](const std::string& rest) { return scheme == "file" ? "file:///trevasko/api/" : scheme + rest; };
    const Overrides quick{{"TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", "600"}};
    {
      SCOPED_TRACE("backend: the channel's ApiUrl");
      const auto channel = MakeChannel("scheme " + scheme, [&](Json& input) { input["ApiUrl"] = urlFor(signAddress); });
      signService().ClearRequests();
      ExpectFailure(Run(SignRequest(channel.string()), quick), "ERROR", refusal(scheme));
      EXPECT_TRUE(signService().Requests().empty());
      ExpectEntry(channel, kGenericErrorEntry);
    }
    {
      SCOPED_TRACE("backend: the proxy");
      const auto channel = MakeChannel("proxy " + scheme);
      Overrides proxy = quick;
      proxy["http_proxy"] = urlFor("://127.0.0.1:9/");
      ExpectFailure(Run(SignRequest(channel.string()), proxy), "ERROR", refusal(scheme, "proxy"));
      ExpectEntry(channel, kGenericErrorEntry);
    }
    AddPolicy("scheme-" + scheme);
    const std::string keyId = std::string(kProject) + "/scheme-" + scheme;
    {
      SCOPED_TRACE("frontend: TREVASKO_API_URL");
      Overrides url = quick;
      url["TREVASKO_API_URL"] = urlFor(address);
      ExpectFailure(Run(SignRequest(keyId), url), "ERROR", refusal(scheme));
    }
    {
      SCOPED_TRACE("frontend: the configuration file");
      const auto config = dir_.Path() / ("config-" + scheme + ".json");
      std::ofstream(config) << Json{{"ApiUrl", urlFor(address)}}.dump();
      Overrides file = quick;
      file["TREVASKO_API_URL"] = std::nullopt;
      file["TREVASKO_CONFIG_FILE"] = config.string();
      ExpectFailure(Run(SignRequest(keyId), file), "ERROR", refusal(scheme));
    }
    {
      SCOPED_TRACE("frontend: pluginConfig");
      ExpectFailure(Run(SignRequest(keyId, Json{{"ApiUrl", urlFor(address)}}), quick), "ERROR", refusal(scheme));
    }
    {
      SCOPED_TRACE("frontend: the proxy");
      Overrides proxy = quick;
      proxy["http_proxy"] = urlFor("://127.0.0.1:9/");
      ExpectFailure(Run(SignRequest(keyId), proxy), "ERROR", refusal(scheme, "proxy"));
    }
    EXPECT_TRUE(api().Requests().empty());
    EXPECT_EQ(LogCount("will retry after"), 0u) << LogText();
  }
}

// Without a proxy in the settings the environment's proxy for the scheme is taken (https_proxy,
// all_proxy and their upper-case spellings): one of an unknown scheme fails at once as well, and
// the refusal names its scheme alone, never the credentials the rest of its URL may hold.
TEST_F(HostileServerTest, AnEnvironmentProxyOfAnUnknownSchemeFailsAtOnce) {
  AddPolicy("environment-proxy");
  for (const std::string variable : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    for (const std::string scheme : {"htps", "ftp"}) {
      SCOPED_TRACE(variable + "=" + scheme);
      const std::string refusal = "The proxy scheme '" + scheme + "' is not supported; only 'http' and 'https' are.";
      const Overrides proxy{{variable, scheme + "://proxyuser:proxysecret@127.0.0.1:9/"},
                            {"TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", "600"}};
      const auto channel = MakeChannel("environment proxy " + variable + " " + scheme);
      signService().ClearRequests();
      const RunResult backend = Run(SignRequest(channel.string()), proxy);
      ExpectFailure(backend, "ERROR", refusal);
      ExpectEntry(channel, kGenericErrorEntry);
      const RunResult frontend = Run(SignRequest(std::string(kProject) + "/environment-proxy"), proxy);
      ExpectFailure(frontend, "ERROR", refusal);
      EXPECT_EQ(LogCount("will retry after"), 0u) << LogText();
      EXPECT_EQ(LogCount("proxysecret"), 0u) << LogText();
      std::filesystem::remove_all(dir_.Path() / "logs");
    }
  }
  EXPECT_TRUE(signService().Requests().empty());
  EXPECT_TRUE(api().Requests().empty());
}

// DER: the identifier, the length and the content of one element.
Bytes Der(std::uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  if (content.size() < 0x80) {
    out.push_back(static_cast<std::uint8_t>(content.size()));
  } else {
    Bytes length;
    for (std::size_t size = content.size(); size > 0; size >>= 8) length.insert(length.begin(), static_cast<std::uint8_t>(size));
    out.push_back(static_cast<std::uint8_t>(0x80 | length.size()));
    out.insert(out.end(), length.begin(), length.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}
Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A PKCS #7 SignedData bundle of `count` copies of one certificate and no signer, written here
// directly (OpenSSL takes seconds to sort so large a set).
Bytes CertificatesOnlyBundle(const Bytes& certificate, std::size_t count) {
  const Bytes signedDataOid{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
  const Bytes dataOid{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
  Bytes certificates;
  certificates.reserve(certificate.size() * count);
  for (std::size_t i = 0; i < count; ++i) certificates.insert(certificates.end(), certificate.begin(), certificate.end());
  const Bytes signedData = Der(0x30, Joined({Bytes{0x02, 0x01, 0x01}, Bytes{0x31, 0x00}, Der(0x30, dataOid),
                                             Der(0xA0, certificates), Bytes{0x31, 0x00}}));
  return Der(0x30, Joined({signedDataOid, Der(0xA0, signedData)}));
}

// A bundle of far more certificates than any chain holds is refused before its certificates are
// read one by one. (50,000 of them took more than a minute of CPU before.)
TEST_F(HostileServerTest, ABundleOfFiftyThousandCertificatesIsRefused) {
  AddPolicy("bundle");
  const auto leaf = ca().IssueLeaf(KeyType::EcP256, "Signing bundle");
  const Bytes bundle = CertificatesOnlyBundle(leaf.der, 50000);
  api().Enqueue(Operation::GetX509CertificateChain,
                ScriptedResponse::Status(200, std::string(bundle.begin(), bundle.end()), "application/x-pkcs7-certificates"));
  const RunResult result = Run(SignRequest(std::string(kProject) + "/bundle"));
  ExpectFailure(result, "ERROR", "The PKCS #7 bundle holds more than 500 certificates, more than any certificate chain.");
  std::cout << "[ observed ] refused in " << result.elapsed.count() << " ms\n";
}

// The channel's chain is held to the same bound.
TEST_F(HostileServerTest, AChannelChainOfMoreThanFiveHundredCertificatesIsRefused) {
  const auto channel = MakeChannel("long chain", [](Json& input) {
    Json& chain = input["Certificate"]["X509CertificateChainLeafToRootBytes"];
    const Json leaf = chain[0];
    while (chain.size() <= 500) chain.push_back(leaf);
  });
  ExpectFailure(Run(SignRequest(channel.string())), "VALIDATION_ERROR",
                "CommunicationChannel input contains more than 500 certificates in CertificateChainBytes");
  EXPECT_TRUE(signService().Requests().empty());
  ExpectEntry(channel, {{"Code", 0}, {"Name", "ValidationError"}, {"SignServiceErrorType", nullptr}, {"SignServiceStatusCode", nullptr}});
}

// A name server that never answers: the run ends at the total time-out, not when the resolver
// gives up. Runs the plugin in a private mount namespace whose resolv.conf names a loopback
// address on which a socket takes the queries and never answers.
TEST_F(HostileServerTest, ASilentNameServerEndsAtTheTotalTimeout) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
  {
    testsupport::RunOptions probe;
    probe.argv = {"/usr/bin/unshare", "-m", "/bin/true"};
    probe.executable = "/usr/bin/unshare";
    if (testsupport::Run(probe).exitCode != 0) GTEST_SKIP() << "unshare -m is not possible here";
  }
  // A UDP socket on a loopback address of its own, port 53, that reads nothing.
  const int silent = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  std::string nameServer;
  for (int host = 2; host < 250 && nameServer.empty(); ++host) {
    const std::string candidate = "127.53.0." + std::to_string(host);
    inet_pton(AF_INET, candidate.c_str(), &address.sin_addr);
    if (bind(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) nameServer = candidate;
  }
  ASSERT_FALSE(nameServer.empty());
  const auto resolvConf = dir_.Path() / "resolv.conf";
  std::ofstream(resolvConf) << "nameserver " << nameServer << "\noptions timeout:30 attempts:5\n";

  const std::string port = signService().ApiUrl().substr(signService().ApiUrl().rfind(':'));  // ":<port>/..."
  const auto channel = MakeChannel("silent name server", [&](Json& input) { input["ApiUrl"] = "https://sign.silent.example" + port; });
  testsupport::RunOptions options =
      Options(SignRequest(channel.string()), {{"TREVASKO_HTTP_REQUEST_TIMEOUT_IN_SECONDS", "1"},
                                              {"TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", "3"}});
  options.executable = "/usr/bin/unshare";
  options.argv = {"/usr/bin/unshare", "-m", "/bin/sh", "-c", "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"",
                  resolvConf.string(), TREVASKO_PLUGIN_PATH, "generate-signature"};
  // Without the fix the resolver held each attempt for 30 s and the run for minutes.
  options.timeout = 40s;
  const RunResult result = testsupport::Run(options);
  close(silent);
  ASSERT_FALSE(result.timedOut) << testsupport::Describe(result);
  ExpectFailure(result, "TIMEOUT", kNoStatusYet);
  EXPECT_GE(LogCount("attempt reached, aborting attempt."), 1u) << LogText();
  std::cout << "[ observed ] ended after " << result.elapsed.count() << " ms\n";
}

}  // namespace
