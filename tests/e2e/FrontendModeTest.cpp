// Frontend mode run as Notation runs the plugin: the command word as the one argument, the
// request document on standard input, against a fake of the service REST API over real HTTPS.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/configuration/Utilities/EnvironmentUtility.hpp"
#include "base/configuration/Utilities/VersionUtility.hpp"
#include "platform/Exception.hpp"
#include "tests/support/FakeTrevaskoApi.hpp"
#include "tests/support/Process.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestCa.hpp"
#include "tests/support/TinyProxy.hpp"

namespace {

using Json = nlohmann::ordered_json;
using testsupport::ApiSigningPolicy;
using testsupport::Bytes;
using testsupport::FakeTrevaskoApi;
using testsupport::HashAlgorithm;
using testsupport::KeyType;
using testsupport::RecordedRequest;
using testsupport::RunResult;
using testsupport::ScriptedResponse;
using Operation = FakeTrevaskoApi::Operation;
using EnvironmentUtility = Trevasko::CryptoProviders::BaseLibrary::Utilities::EnvironmentUtility;

// The project half of a key ID; the slug is the other half. AddPolicy and the arrange functions
// use this constant, while many requests and expected messages spell "my-project/p" out, so a new
// value has to be changed in both places.
constexpr const char* kProject = "my-project";
// Name of the log file below the directory that Environment() sets. It has to match what the
// plugin writes: Log() gives an empty string when the file is not there, and the search for tokens
// would then have nothing to look through.
constexpr const char* kLogFile = "Trevasko.CryptoProviders.Notation.txt";

// The spelling of the request's hashAlgorithm member, "SHA-256". The REST body needs another
// spelling of the same hash, which RsaHashName gives.
const char* HashText(HashAlgorithm hash) {
  switch (hash) {
    case HashAlgorithm::Sha256: return "SHA-256";
    case HashAlgorithm::Sha384: return "SHA-384";
    case HashAlgorithm::Sha512: return "SHA-512";
  }
  // Reached only by a value outside the three enumerators. With no default label, a compiler can
  // warn when an enumerator is added and not handled here.
  return "";
}

// The spelling of rsaOptions.hashAlgorithmName in the body of SignHash: "Sha256" where the request
// document says "SHA-256".
const char* RsaHashName(HashAlgorithm hash) {
  switch (hash) {
    case HashAlgorithm::Sha256: return "Sha256";
    case HashAlgorithm::Sha384: return "Sha384";
    case HashAlgorithm::Sha512: return "Sha512";
  }
  return "";
}

// The expected "user" of the signing metadata: the name for the effective user ID, not the real
// one. A user ID without a passwd entry gives an empty string. The name is copied into a string
// because getpwuid returns storage that a later call may overwrite.
std::string EffectiveUserName() {
  const passwd* entry = getpwuid(geteuid());
  return entry ? entry->pw_name : "";
}

// The expected User-Agent header, a name, a version and the operating system in parentheses.
// Version and system come from the base library's own utilities, so a new version number needs no
// change here; only the form of the header is pinned down.
std::string UserAgent() {
  return "Trevasko.CryptoProviders.Notation/" +
         Trevasko::CryptoProviders::BaseLibrary::Utilities::VersionUtility::GetThreePartVersionString() + " (" +
         EnvironmentUtility::GetOSVersion() + ")";
}

// The error document's code and message, decoded.
std::pair<std::string, std::string> ErrorOf(const RunResult& result) {
  // Standard error has to be one JSON document and nothing else: a log line before it makes parse
  // throw, and a missing member makes at() throw. So this does not suit runs that also log to the
  // console at Trace.
  const Json document = Json::parse(result.stderrText);
  return {document.at("errorCode").get<std::string>(), document.at("errorMessage").get<std::string>()};
}

// A failure of the request: the error document, nothing on standard output, and exactly the
// calls the request got to make.
struct FailureCase {
  // The cases fill these fields by position, so a field added in the middle shifts the values of
  // every table. The name only labels the failures of the case.
  std::string name;
  // Prepares the fake before the plugin starts: policies, scripted answers or nothing. It gets the
  // fake as a parameter because ExpectFailures makes a new one for each case, after the table has
  // been built.
  std::function<void(FakeTrevaskoApi&)> arrange;
  std::string command;
  Json request;
  // Changes to the fixture's environment for this case. An empty optional removes the variable,
  // which is how the cases with a missing organization ID or token are made; an empty string would
  // set it to empty instead.
  std::map<std::string, std::optional<std::string>> environment;
  std::string errorCode;
  std::string errorMessage;
  // Routes in the order in which the fake received them. An empty list means that the plugin has
  // to fail before it makes a call, and a call that was made twice shows up as a second entry.
  std::vector<std::string> routes;
};

// Fixture with one test CA for the whole suite and a new directory and fake service for each test.
// Tests and ExpectFailures may replace api_ in the middle; the directory stays, so the log of
// earlier runs in a test lies where later ones write.
class FrontendModeTest : public ::testing::Test {
 protected:
  // The CA has to exist before the first SetUp, which dereferences it. It is static, so lambdas in
  // the tests can use ca_ without capturing it, even ones that run after the function that made
  // them has returned.
  static void SetUpTestSuite() { ca_ = new testsupport::TestCa(); }
  static void TearDownTestSuite() {
    delete ca_;
    ca_ = nullptr;
  }

  void SetUp() override {
    api_ = std::make_unique<FakeTrevaskoApi>(*ca_);
    // The plugin finds this bundle through SSL_CERT_FILE. Without it the certificate of the fake,
    // which the test CA issues, would not be accepted and no request would get through the TLS
    // handshake.
    ca_->WriteCaBundle(dir_ / "ca.pem");
  }

  // A policy "my-project/<slug>" of a new leaf of the type under the test CA's intermediate.
  testsupport::Certificate AddPolicy(const std::string& slug, KeyType type, std::vector<Bytes> bundle = {},
                                     std::function<void(Json&)> adjust = {}) {
    auto leaf = ca_->IssueLeaf(type, "Signing " + slug);
    // An empty bundle means the full chain, with the leaf in second place, so a plugin that took
    // the first entry for the leaf would fail even in tests that are not about order. A policy
    // with a really empty bundle cannot be made through this helper.
    if (bundle.empty()) bundle = {ca_->Intermediate().der, leaf.der, ca_->Root().der};
    auto policy = ApiSigningPolicy::For(kProject, slug, leaf, std::move(bundle));
    policy.adjust = std::move(adjust);
    api_->AddSigningPolicy(std::move(policy));
    // The leaf is handed back so that a test can verify signatures with its certificate; this is
    // why it is not moved into the policy above.
    return leaf;
  }

  // Built anew for each run from the current api_, because URL, token and organization belong to
  // the fake and the fake may have been replaced since the last run.
  testsupport::Environment Environment() const {
    auto env = testsupport::MinimalEnvironment(dir_);
    env["SSL_CERT_FILE"] = (dir_ / "ca.pem").string();
    env["TREVASKO_API_URL"] = api_->ApiUrl();
    env["TREVASKO_API_TOKEN"] = api_->ApiToken();
    env["TREVASKO_ORGANIZATION_ID"] = api_->OrganizationId();
    env["TREVASKO_LOG_FILE_DIRECTORY"] = (dir_ / "logs").string();
    // The most detailed level puts the most text into the log, which makes the search for tokens
    // as strict as it can be. Several tests also look for lines in this log.
    env["TREVASKO_LOG_FILE_LEVEL"] = "trace";
    return env;
  }

  // `overrides` replace variables of Environment(); a variable mapped to none is removed.
  using Overrides = std::map<std::string, std::optional<std::string>>;
  // Runs the plugin to its end and checks the output and the log for the token of the current
  // fake, so each test that goes through here has that check. When argv is given it replaces the
  // default one entirely, and command is then not used.
  RunResult Run(const std::string& command, const Json& request, const Overrides& overrides = {},
                std::vector<std::string> argv = {}) {
    testsupport::RunOptions options;
    options.argv = argv.empty() ? std::vector<std::string>{TREVASKO_PLUGIN_PATH, command} : std::move(argv);
    // The program to start is given apart from argv, so argv[0] may be any text.
    // TheTokenNeverShowsAtTraceLevel uses this to pass a program path that does not exist but
    // holds the token.
    options.executable = TREVASKO_PLUGIN_PATH;
    options.environment = Environment();
    for (const auto& [name, value] : overrides) {
      // Removing the variable is not the same as setting it to an empty string: the plugin is to
      // see it as not set at all.
      if (value) (*options.environment)[name] = *value;
      else options.environment->erase(name);
    }
    options.stdinText = request.dump();
    RunResult result = testsupport::Run(options);
    ExpectNoToken(result);
    return result;
  }

  // Without a pluginConfig the member is left out of the document instead of being written as
  // null.
  static Json DescribeRequest(const std::string& keyId, std::optional<Json> pluginConfig = std::nullopt) {
    Json request{{"contractVersion", "1.0"}, {"keyId", keyId}};
    if (pluginConfig) request["pluginConfig"] = *pluginConfig;
    return request;
  }
  // The payload goes in as plain bytes and is sent in Base64; hashing it is the plugin's work. The
  // key spec is the caller's word and is not compared with the policy here.
  static Json SignRequest(const std::string& keyId, const std::string& keySpec, const std::string& hash,
                          const Bytes& payload, std::optional<Json> pluginConfig = std::nullopt) {
    Json request{{"contractVersion", "1.0"},
                 {"keyId", keyId},
                 {"keySpec", keySpec},
                 {"hashAlgorithm", hash},
                 {"payload", testsupport::Base64Encode(payload)}};
    if (pluginConfig) request["pluginConfig"] = *pluginConfig;
    return request;
  }

  // A missing file gives an empty string, so the token check also works after a run that wrote no
  // log. Tests that expect a line search for it and fail on the empty string.
  std::string Log() const {
    const auto path = dir_ / "logs" / kLogFile;
    return std::filesystem::exists(path) ? testsupport::ReadFile(path) : std::string();
  }

  // The API token is never written: not to the log (at Trace), not to either stream.
  void ExpectNoToken(const RunResult& result, const std::vector<std::string>& moreTokens = {}) const {
    // The caller adds tokens that api_ does not know: the one of a second fake, or one that was
    // passed in pluginConfig. The token of the current fake is always searched for.
    std::vector<std::string> tokens = moreTokens;
    tokens.push_back(api_->ApiToken());
    const std::string log = Log();
    for (const auto& token : tokens) {
      EXPECT_EQ(log.find(token), std::string::npos) << "token in the log";
      EXPECT_EQ(result.stdoutText.find(token), std::string::npos) << "token on standard output";
      EXPECT_EQ(result.stderrText.find(token), std::string::npos) << "token on standard error";
    }
  }

  // Every request the fake received was one the plugin may send.
  void ExpectNoRejection() const {
    // An empty rejection means that the fake found nothing wrong with the form of the request.
    // Refused credentials are another matter: the cases with a wrong token or an unknown
    // organization go through this check as well and still expect 401 or 404.
    for (const auto& request : api_->Requests()) EXPECT_EQ(request.rejection, "") << request.route << " " << request.path;
  }

  // Runs each case against its own fake and compares exit code, streams, error document and the
  // calls made. The checks are EXPECTs, so one failing case does not hide the next; only a
  // standard error that is no JSON document ends the loop, because ErrorOf throws.
  void ExpectFailures(const std::vector<FailureCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // A new fake for each case: policies, queued answers and recorded requests of the case
      // before would otherwise change the number of matches or the routes. It has to be in place
      // before arrange and Run, which both work on api_.
      api_ = std::make_unique<FakeTrevaskoApi>(*ca_);
      c.arrange(*api_);
      const RunResult result = Run(c.command, c.request, c.environment);
      EXPECT_EQ(result.exitCode, 1) << testsupport::Describe(result);
      EXPECT_EQ(result.stdoutText, "");
      EXPECT_EQ(ErrorOf(result), std::make_pair(c.errorCode, c.errorMessage));
      std::vector<std::string> routes;
      for (const auto& request : api_->Requests()) routes.push_back(request.route);
      // Compares number and order at once. A signing call that was repeated gives SignHash twice
      // and fails here, even when the error document is the right one.
      EXPECT_EQ(routes, c.routes);
      ExpectNoRejection();
    }
  }

  // The path as the fake records it with its default options, whose base path is /api/. The tail
  // "Cryptoki/MySigningPolicies" gives /api/v1/, the organization ID, a slash and the tail.
  std::string OperationPath(const std::string& tail) const { return "/api/v1/" + api_->OrganizationId() + "/" + tail; }

  // Owned by the suite: made in SetUpTestSuite, deleted in TearDownTestSuite. The members below
  // are new for each test, and api_, declared last, is destroyed before the directory.
  static testsupport::TestCa* ca_;
  testsupport::TempDir dir_;
  std::unique_ptr<FakeTrevaskoApi> api_;
};

testsupport::TestCa* FrontendModeTest::ca_ = nullptr;

// The policies stay in the one fake from round to round, so in the last round the lookup has to
// pick one of six by its slug. The requests are cleared each time so that exactly one is left to
// look at.
TEST_F(FrontendModeTest, DescribeKeyGivesTheKeySpecOfEachKeyType) {
  for (const KeyType type : {KeyType::Rsa2048, KeyType::Rsa3072, KeyType::Rsa4096, KeyType::EcP256, KeyType::EcP384,
                             KeyType::EcP521}) {
    SCOPED_TRACE(testsupport::ToString(type));
    const std::string slug = std::string("policy-") + testsupport::ToString(type);
    AddPolicy(slug, type);
    api_->ClearRequests();

    const RunResult result = Run("describe-key", DescribeRequest(std::string(kProject) + "/" + slug));
    ASSERT_EQ(result.exitCode, 0) << testsupport::Describe(result);
    // Compared as text, not as parsed JSON: the indentation of two spaces, the order of the
    // members and the absence of a newline at the end are part of what is checked.
    EXPECT_EQ(result.stdoutText, "{\n  \"keyId\": \"my-project/" + slug + "\",\n  \"keySpec\": \"" + testsupport::ToString(type) + "\"\n}");
    EXPECT_EQ(result.stderrText, "");

    const auto requests = api_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& lookup = requests[0];
    EXPECT_EQ(lookup.route, "MySigningPolicies");
    EXPECT_EQ(lookup.method, "GET");
    EXPECT_EQ(lookup.path, OperationPath("Cryptoki/MySigningPolicies"));
    // The whole query is compared, so the order of the parameters and the includeGpgKeys switch
    // count as well.
    EXPECT_EQ(lookup.query, "projectSlug=my-project&signingPolicySlug=" + slug + "&includeGpgKeys=Yes");
    EXPECT_EQ(lookup.Header("Accept"), "application/json");
    // The count is checked beside the value so that a header sent twice is noticed too.
    EXPECT_EQ(lookup.HeaderCount("Authorization"), 1u);
    EXPECT_EQ(lookup.Header("Authorization"), "Bearer " + api_->ApiToken());
    EXPECT_EQ(lookup.Header("User-Agent"), UserAgent());
    EXPECT_EQ(lookup.rejection, "");
  }
  // Read once after all six runs, and the lines searched for belong to the fifth key type. The log
  // therefore has to be kept from one run of the plugin to the next; a run that started the file
  // anew would lose them.
  const std::string log = Log();
  EXPECT_NE(log.find("Using ProjectSlug/SigningPolicySlug 'my-project/policy-EC-384'."), std::string::npos);
  EXPECT_NE(log.find("Calling MySigningPolicies for organization ID '" + api_->OrganizationId() + "'"), std::string::npos);
  EXPECT_NE(log.find("Resolved certificate from signing policy 'FrontendCertificate { SigningPolicyId = "),
            std::string::npos);
  // The object identifier is that of the curve P-384, so this line belongs to the policy-EC-384
  // round.
  EXPECT_NE(log.find("EcdsaKeyInfo = EcdsaKeyInfo { CurveOid = 1.3.132.0.34 }"), std::string::npos);
  EXPECT_NE(log.find("Updated options: {"), std::string::npos);
  // In the raw string the backslashes are literal: the log holds the options as JSON text in which
  // the angle brackets around the redaction mark are written as Unicode escapes.
  EXPECT_NE(log.find(R"("ApiToken":"\u003CRedactedApiToken\u003E")"), std::string::npos) << log;
}

// Signs with each key type, verifies the result with the certificate that the plugin returned, and
// then checks both calls member by member. The bundle comes in a different order from case to
// case, while the chain in the response always has to run from leaf to root.
TEST_F(FrontendModeTest, GenerateSignatureIsVerifiableWithTheLeafWhateverTheBundleOrder) {
  const Bytes payload{'{', '"', 'a', '"', ':', '1', '}'};
  struct Case {
    KeyType type;
    HashAlgorithm hash;
    std::vector<int> bundleOrder;  // 0 leaf, 1 intermediate, 2 root
    std::string signingAlgorithm;
  };
  // The order {2, 1, 0} serves root, intermediate, leaf, and the response still has to begin with
  // the leaf. The last case holds the root twice and has to come back as three certificates; it
  // also pairs a 2048-bit key with SHA-512, so the hash has to come from the request and not from
  // the key size.
  const std::vector<Case> cases = {
      {KeyType::Rsa2048, HashAlgorithm::Sha256, {1, 0, 2}, "RSASSA-PSS-SHA-256"},
      {KeyType::Rsa3072, HashAlgorithm::Sha384, {2, 1, 0}, "RSASSA-PSS-SHA-384"},
      {KeyType::Rsa4096, HashAlgorithm::Sha512, {0, 1, 2}, "RSASSA-PSS-SHA-512"},
      {KeyType::EcP256, HashAlgorithm::Sha256, {0, 2, 1}, "ECDSA-SHA-256"},
      {KeyType::EcP384, HashAlgorithm::Sha384, {2, 0, 1}, "ECDSA-SHA-384"},
      {KeyType::EcP521, HashAlgorithm::Sha512, {1, 2, 0}, "ECDSA-SHA-512"},
      {KeyType::Rsa2048, HashAlgorithm::Sha512, {1, 2, 0, 2}, "RSASSA-PSS-SHA-512"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(testsupport::ToString(c.type)) + " " + HashText(c.hash));
    api_ = std::make_unique<FakeTrevaskoApi>(*ca_);  // a fresh server: its connection count starts at 0
    const std::string slug = "policy-" + std::to_string(index++);
    auto leaf = ca_->IssueLeaf(c.type, "Signing " + slug);
    const std::vector<Bytes> parts{leaf.der, ca_->Intermediate().der, ca_->Root().der};
    std::vector<Bytes> bundle;
    for (int i : c.bundleOrder) bundle.push_back(parts[static_cast<std::size_t>(i)]);
    api_->AddSigningPolicy(ApiSigningPolicy::For(kProject, slug, leaf, bundle));

    const RunResult result =
        Run("generate-signature", SignRequest(std::string(kProject) + "/" + slug, testsupport::ToString(c.type), HashText(c.hash), payload));
    ASSERT_EQ(result.exitCode, 0) << testsupport::Describe(result);
    EXPECT_EQ(result.stderrText, "");

    const Json response = Json::parse(result.stdoutText);
    EXPECT_EQ(response.at("keyId"), std::string(kProject) + "/" + slug);
    EXPECT_EQ(response.at("signingAlgorithm"), c.signingAlgorithm);
    const auto signature = testsupport::Base64Decode(response.at("signature").get<std::string>());
    // Base64Decode gives an optional. A signature that is not Base64 has to stop the test here,
    // before the value is dereferenced below.
    ASSERT_TRUE(signature);
    std::vector<std::string> chain = response.at("certificateChain").get<std::vector<std::string>>();
    EXPECT_EQ(chain, (std::vector<std::string>{testsupport::Base64Encode(leaf.der),
                                               testsupport::Base64Encode(ca_->Intermediate().der),
                                               testsupport::Base64Encode(ca_->Root().der)}));
    // Verifies with the first entry of the returned chain instead of the leaf known to the test,
    // as a reader of the response would have to. A signature that does not belong to the returned
    // chain is found this way.
    EXPECT_TRUE(testsupport::VerifyPayload(*testsupport::Base64Decode(chain.front()), payload, *signature, c.hash));

    // Exactly the two calls, in order, sharing one TLS connection.
    const auto requests = api_->Requests();
    // An ASSERT, because the two requests are accessed by index below.
    ASSERT_EQ(requests.size(), 2u);
    ExpectNoRejection();
    const RecordedRequest& sign = requests[0];
    EXPECT_EQ(sign.route, "SignHash");
    EXPECT_EQ(sign.method, "POST");
    EXPECT_EQ(sign.path, OperationPath("SigningRequests/SignHash"));
    EXPECT_FALSE(sign.hasQuery);
    EXPECT_EQ(sign.Header("Accept"), "application/json");
    EXPECT_EQ(sign.Header("Content-Type"), "application/json");
    EXPECT_EQ(sign.Header("Authorization"), "Bearer " + api_->ApiToken());
    EXPECT_EQ(sign.Header("User-Agent"), UserAgent());

    // For EC keys rsaOptions has to be present with the value null, not left out. For RSA keys it
    // names PSS padding and the hash.
    Json expectedRsaOptions = nullptr;
    if (testsupport::IsRsa(c.type))
      expectedRsaOptions = Json{{"paddingMode", "Pss"}, {"hashAlgorithmOid", nullptr}, {"hashAlgorithmName", RsaHashName(c.hash)}};
    // The full body of SignHash, with members set to null where the plugin has nothing to say.
    // signatureAlgorithm is "Rsa" and ecdsaOptions null for the EC keys too. The hash is computed
    // here from the payload, and the command line is argv joined with a space: plugin path, then
    // generate-signature.
    const Json expectedBody{
        {"description", nullptr},
        {"projectSlug", kProject},
        {"signingPolicySlug", slug},
        {"signingPolicyId", nullptr},
        {"artifactConfigurationSlug", nullptr},
        {"artifactConfigurationId", nullptr},
        {"hashSigningData",
         {{"hash", testsupport::Base64Encode(testsupport::Hash(c.hash, payload))},
          {"signatureAlgorithm", "Rsa"},
          {"rsaOptions", expectedRsaOptions},
          {"ecdsaOptions", nullptr},
          {"mldsaOptions", nullptr},
          {"metadata",
           {{"sourceProcess",
             {{"operatingSystem",
               {{"type", "Linux"},
                {"version", EnvironmentUtility::GetOSVersion()},
                {"architecture", EnvironmentUtility::GetOSArchitecture()}}},
              {"commandLine", std::string(TREVASKO_PLUGIN_PATH) + " generate-signature"},
              {"user", EffectiveUserName()}}}}}}}};
    EXPECT_EQ(Json::parse(sign.body), expectedBody);  // member order counts: ordered_json compares in order

    const RecordedRequest& download = requests[1];
    // One signing request must have been made, and its ID has to appear in the path of the
    // download: the plugin takes it from the answer to SignHash.
    ASSERT_EQ(api_->SigningRequestIds().size(), 1u);
    EXPECT_EQ(download.route, "GetX509CertificateChain");
    EXPECT_EQ(download.method, "GET");
    EXPECT_EQ(download.path, OperationPath("SigningRequests/" + api_->SigningRequestIds()[0] + "/X509Certificate/Chain"));
    EXPECT_EQ(download.Header("Accept"), "application/x-pkcs7-certificates");
    EXPECT_EQ(download.Header("Authorization"), "Bearer " + api_->ApiToken());
    EXPECT_EQ(download.Header("User-Agent"), UserAgent());
    EXPECT_EQ(api_->TlsConnectionCount(), 1);

    const std::string log = Log();
    EXPECT_NE(log.find("Submitted hash signing request '" + api_->OrganizationId() + "/" + api_->SigningRequestIds()[0] + "'."),
              std::string::npos);
    EXPECT_NE(log.find("Retrieved certificate chain with 3 certificates."), std::string::npos);
    EXPECT_NE(log.find("Model: {\"description\":null,\"projectSlug\":\"my-project\""), std::string::npos);
    EXPECT_NE(log.find("\"metadata\":null}}"), std::string::npos) << "the model is dumped before it is completed";
  }
}



// The cases cover how failures map to error codes: bad input and unsupported keys give
// VALIDATION_ERROR, 401 and 403 give ACCESS_DENIED, and other statuses and answers that cannot be
// used give ERROR. The routes show how far the request got.
TEST_F(FrontendModeTest, FailuresOfTheRequestAreSortedIntoTheirErrorDocuments) {
  const Bytes payload{1, 2, 3};
  const auto describe = [](const std::string& keyId) { return Json{{"contractVersion", "1.0"}, {"keyId", keyId}}; };
  const auto sign = [&](const std::string& keyId, const std::string& keySpec = "EC-256") {
    return Json{{"contractVersion", "1.0"},
                {"keyId", keyId},
                {"keySpec", keySpec},
                {"hashAlgorithm", "SHA-256"},
                {"payload", testsupport::Base64Encode(payload)}};
  };
  // Gives an arrange function that adds one policy. The leaf is issued when the case runs, not
  // when the table is built. adjust may change the JSON that describes the policy, and bundle may
  // replace the default chain of leaf, intermediate and root.
  const auto policy = [](const std::string& slug, KeyType type, std::function<void(Json&)> adjust = {},
                         std::function<std::vector<Bytes>(const testsupport::Certificate&)> bundle = {}) {
    // Captured by value: the function is stored in the table and called after the parameters of
    // the enclosing lambda are gone, so references to them would dangle.
    return [=](FakeTrevaskoApi& api) {
      auto leaf = ca_->IssueLeaf(type, "Signing " + slug);
      auto p = ApiSigningPolicy::For(kProject, slug, leaf,
                                     bundle ? bundle(leaf)
                                            : std::vector<Bytes>{leaf.der, ca_->Intermediate().der, ca_->Root().der});
      p.adjust = adjust;
      api.AddSigningPolicy(std::move(p));
    };
  };
  // Runs both steps on the same fake, in order. With the same slug in both steps the fake holds
  // two policies for one key ID, which gives the "matches: 2" case.
  const auto both = [](std::function<void(FakeTrevaskoApi&)> a, std::function<void(FakeTrevaskoApi&)> b) {
    return [=](FakeTrevaskoApi& api) {
      a(api);
      b(api);
    };
  };
  // Queues one answer for the operation, to be given in place of what the fake would answer by
  // itself.
  const auto script = [](Operation operation, ScriptedResponse response) {
    return [=](FakeTrevaskoApi& api) { api.Enqueue(operation, response); };
  };
  // Also the expected message when organization ID and token are both missing: the organization ID
  // is reported first, and the token is not mentioned.
  const std::string configurationOrganization =
      "Configuration exception: organization ID is required but neither provided by the signing tool nor the "
      "environment variable 'TREVASKO_ORGANIZATION_ID' nor the configuration file property 'OrganizationId'.";
  const std::string configurationToken =
      "Configuration exception: API token is required but neither provided by the signing tool nor the environment "
      "variable 'TREVASKO_API_TOKEN' nor the configuration file property 'ApiToken'.";
  // Taken from the exception class itself, so the case checks that this exception is reported and
  // does not repeat its wording.
  const std::string signatureIsNull = platform::ArgumentNullException("Signature").Message();
  const auto none = [](FakeTrevaskoApi&) {};

  // The cases with empty routes fail before a call: a key ID of three pieces, missing
  // configuration, a payload that is not Base64. A 200 for SignHash counts as a failure because
  // success there is 201. The chain cases list two routes, since the chain is fetched only after
  // the signature has been made.
  const std::vector<FailureCase> cases = {
      {"key id of three pieces", none, "describe-key", describe("a/b/c"), {}, "VALIDATION_ERROR",
       "Key ID 'a/b/c' is not valid. Expected format: <ProjectSlug>/<SigningPolicySlug>.", {}},
      {"no matching policy", none, "describe-key", describe("my-project/none"), {}, "VALIDATION_ERROR",
       "Key with ID 'my-project/none' cannot be resolved uniquely (matches: 0).", {"MySigningPolicies"}},
      {"two matching policies", both(policy("twice", KeyType::EcP256), policy("twice", KeyType::EcP384)), "describe-key",
       describe("my-project/twice"), {}, "VALIDATION_ERROR",
       "Key with ID 'my-project/twice' cannot be resolved uniquely (matches: 2).", {"MySigningPolicies"}},
      {"key size without key spec", policy("small", KeyType::Rsa2048, [](Json& p) { p["keySizeInBits"] = 1024; }),
       "describe-key", describe("my-project/small"), {}, "VALIDATION_ERROR", "Notation doesn't support RSA key size '1024'.",
       {"MySigningPolicies"}},
      {"unknown key type, slug given", policy("dsa", KeyType::EcP256, [](Json& p) { p["keyType"] = "Dsa"; }), "describe-key",
       describe("my-project/dsa"), {}, "ERROR", "Trevasko API returned unknown key type 'Dsa'.", {"MySigningPolicies"}},
      {"key type in lower case", policy("lower", KeyType::Rsa2048, [](Json& p) { p["keyType"] = "rsa"; }), "describe-key",
       describe("my-project/lower"), {}, "ERROR", "Trevasko API returned unknown key type 'rsa'.", {"MySigningPolicies"}},
      {"ML-DSA parameter set in lower case",
       policy("mldsa", KeyType::EcP256,
              [](Json& p) {
                // The leaf stays an EC one; only the description of the policy says ML-DSA. The
                // names of parameter sets are compared with their case: "ml-dsa-44" is unknown and
                // gives ERROR.
                p["keyType"] = "Mldsa";
                p["mldsaParameters"] = Json{{"parameterSet", "ml-dsa-44"}};
              }),
       "describe-key", describe("my-project/mldsa"), {}, "ERROR", "Trevasko API returned unknown ML-DSA parameter set 'ml-dsa-44'.",
       {"MySigningPolicies"}},
      {"ML-DSA key", policy("mldsa65", KeyType::EcP256,
                            [](Json& p) {
                              // Here the parameter set is known, so the lookup succeeds and the
                              // key is refused later as one that is not supported:
                              // VALIDATION_ERROR, not ERROR as in the case above.
                              p["keyType"] = "Mldsa";
                              p["mldsaParameters"] = Json{{"parameterSet", "ML-DSA-65"}};
                            }),
       "describe-key", describe("my-project/mldsa65"), {}, "VALIDATION_ERROR", "Notation doesn't support ML-DSA yet.",
       {"MySigningPolicies"}},
      {"ECDSA policy without its parameters", policy("noec", KeyType::EcP256, [](Json& p) { p["ecParameters"] = nullptr; }),
       "describe-key", describe("my-project/noec"), {}, "ERROR", "AssertNotNull for parameter 'sp.EcParameters' failed",
       {"MySigningPolicies"}},
      {"malformed public key", policy("badkey", KeyType::EcP256, [](Json& p) { p["publicKeyBytes"] = "not base64!"; }),
       "describe-key", describe("my-project/badkey"), {}, "VALIDATION_ERROR",
       "The input is not a valid Base-64 string as it contains a non-base 64 character, more than two padding characters, "
       "or an illegal character among the padding characters.",
       {"MySigningPolicies"}},
      {"policy collection null", script(Operation::MySigningPolicies, ScriptedResponse::Json(200, R"({"signingPolicies":null})")),
       "describe-key", describe("my-project/p"), {}, "ERROR",
       "AssertNotNull for parameter 'response.Result().SigningPolicies' failed", {"MySigningPolicies"}},
      {"organization id missing", none, "describe-key", describe("my-project/p"), {{"TREVASKO_ORGANIZATION_ID", std::nullopt}},
       "VALIDATION_ERROR", configurationOrganization, {}},
      {"organization id and token missing", none, "generate-signature", sign("my-project/p"),
       {{"TREVASKO_ORGANIZATION_ID", std::nullopt}, {"TREVASKO_API_TOKEN", std::nullopt}}, "VALIDATION_ERROR",
       configurationOrganization, {}},
      {"token missing", none, "describe-key", describe("my-project/p"), {{"TREVASKO_API_TOKEN", std::nullopt}},
       "VALIDATION_ERROR", configurationToken, {}},
      {"wrong token", none, "describe-key", describe("my-project/p"), {{"TREVASKO_API_TOKEN", "some-other-token"}},
       "ACCESS_DENIED", "Trevasko API call failed with status code 401.", {"MySigningPolicies"}},
      {"forbidden signing", both(policy("p", KeyType::EcP256), script(Operation::SignHash, ScriptedResponse::Problem(403))),
       "generate-signature", sign("my-project/p"), {}, "ACCESS_DENIED", "Trevasko API call failed with status code 403.",
       {"SignHash"}},
      {"forbidden without problem document",
       script(Operation::MySigningPolicies, ScriptedResponse::Status(403, "no", "text/plain")), "describe-key",
       describe("my-project/p"), {}, "ACCESS_DENIED", "Trevasko API call failed with status code 403.", {"MySigningPolicies"}},
      {"unknown organization", none, "describe-key", describe("my-project/p"),
       {{"TREVASKO_ORGANIZATION_ID", "00000000-0000-0000-0000-000000000001"}}, "ERROR",
       "Trevasko API call failed with status code 404.", {"MySigningPolicies"}},
      {"server error", script(Operation::MySigningPolicies, ScriptedResponse::Status(500, "boom", "text/plain")),
       "describe-key", describe("my-project/p"), {}, "ERROR", "Trevasko API call failed with status code 500.",
       {"MySigningPolicies"}},
      {"signing answered 200", both(policy("p", KeyType::EcP256), script(Operation::SignHash, ScriptedResponse::Json(200, "{}"))),
       "generate-signature", sign("my-project/p"), {}, "ERROR", "Trevasko API call failed with status code 200.", {"SignHash"}},
      {"signing result without signature",
       both(policy("p", KeyType::EcP256),
            script(Operation::SignHash,
                   ScriptedResponse::Json(201, R"({"signingRequestId":"5b1c6a2e-3f4d-4e8a-9b0c-1d2e3f4a5b6d",)"
                                               R"("hashSigningData":{"hash":null},"hashSigningResult":{"signature":null},"webLink":"w"})"))),
       "generate-signature", sign("my-project/p"), {}, "ERROR", signatureIsNull, {"SignHash"}},
      {"signing result without hash-signing result",
       both(policy("p", KeyType::EcP256),
            script(Operation::SignHash,
                   ScriptedResponse::Json(201, R"({"signingRequestId":"5b1c6a2e-3f4d-4e8a-9b0c-1d2e3f4a5b6d",)"
                                               R"("hashSigningData":null,"hashSigningResult":null,"webLink":"w"})"))),
       "generate-signature", sign("my-project/p"), {}, "ERROR", "AssertNotNull for parameter 'result.HashSigningResult' failed",
       {"SignHash"}},
      {"malformed payload", policy("p", KeyType::EcP256), "generate-signature",
       Json{{"contractVersion", "1.0"}, {"keyId", "my-project/p"}, {"keySpec", "EC-256"}, {"hashAlgorithm", "SHA-256"},
            {"payload", "***"}},
       {}, "VALIDATION_ERROR",
       "The input is not a valid Base-64 string as it contains a non-base 64 character, more than two padding characters, "
       "or an illegal character among the padding characters.",
       {}},
      {"chain that is no PKCS #7",
       both(policy("p", KeyType::EcP256),
            script(Operation::GetX509CertificateChain,
                   ScriptedResponse::Status(200, "not a bundle", "application/x-pkcs7-certificates"))),
       "generate-signature", sign("my-project/p"), {}, "ERROR", "The data is not a DER-encoded PKCS #7 structure.",
       {"SignHash", "GetX509CertificateChain"}},
      {"chain without root",
       policy("p", KeyType::EcP256, {},
              [](const testsupport::Certificate& leaf) { return std::vector<Bytes>{leaf.der, ca_->Intermediate().der}; }),
       "generate-signature", sign("my-project/p"), {}, "VALIDATION_ERROR",
       "Notation doesn't support certificate chains without a root certificate.", {"SignHash", "GetX509CertificateChain"}},
  };
  ExpectFailures(cases);
}

// A hash-signing result for a signing request that the fake knows, so that the chain download
// that follows it serves the policy's bundle.
std::string SignHashResult(FakeTrevaskoApi& api, const std::string& slug, const std::string& signatureJson) {
  // signatureJson is pasted in as it stands, so it has to be JSON already: quotes included for a
  // string, as Json(...).dump() gives them. Building the text also registers a signing request, so
  // it has to be done on the fake that will serve the case; on another one the chain download
  // would not find the ID.
  return R"({"signingRequestId":")" + api.AddSigningRequest(kProject, slug) +
         R"(","hashSigningData":{"hash":null},"hashSigningResult":{"signature":)" + signatureJson + R"(},"webLink":"w"})";
}

// Answers that are too large, of the wrong length or in an unknown charset. Each has to end in one
// error document with a message that names the cause, and without a repeated call.
TEST_F(FrontendModeTest, HostileAnswersAreRefusedWithAClearMessage) {
  const std::string json = "application/json; charset=utf-8";
  const auto sign = [](const std::string& slug, const std::string& keySpec) {
    return Json{{"contractVersion", "1.0"}, {"keyId", std::string(kProject) + "/" + slug}, {"keySpec", keySpec},
                {"hashAlgorithm", "SHA-256"}, {"payload", testsupport::Base64Encode(Bytes{1, 2, 3})}};
  };
  const auto describe = [](const std::string& slug) {
    return Json{{"contractVersion", "1.0"}, {"keyId", std::string(kProject) + "/" + slug}};
  };
  // A policy of a new leaf of the type, and the answer to the operation.
  const auto answer = [](KeyType type, Operation operation, std::function<ScriptedResponse(FakeTrevaskoApi&)> response) {
    // The policy is added first and the answer built second, on the same fake: answers made with
    // SignHashResult register a signing request for the slug "p", whose bundle the chain download
    // then serves.
    return [=](FakeTrevaskoApi& api) {
      auto leaf = ca_->IssueLeaf(type, "Signing p");
      api.AddSigningPolicy(ApiSigningPolicy::For(kProject, "p", leaf, {leaf.der, ca_->Intermediate().der, ca_->Root().der}));
      api.Enqueue(operation, response(api));
    };
  };
  // A signing result with a signature of the given number of bytes. Their content does not matter
  // to these cases, only their length.
  const auto signature = [json](std::size_t size) {
    return [=](FakeTrevaskoApi& api) {
      return ScriptedResponse::Json(201, SignHashResult(api, "p", Json(testsupport::Base64Encode(Bytes(size, 0x5A))).dump()));
    };
  };
  // Turns a ready answer into the function that answer() expects, for answers that need no signing
  // request of the fake.
  const auto fixed = [](ScriptedResponse response) { return [=](FakeTrevaskoApi&) { return response; }; };
  // The limit is printed in bytes: 16u << 20 becomes 16777216.
  const auto tooLarge = [](std::size_t limit) {
    return "The HTTP response body is larger than the limit of " + std::to_string(limit) + " bytes.";
  };
  // The lengths follow from the key spec. An EC signature is two numbers of the field's size: 2 x
  // 32 = 64 bytes for EC-256 and 2 x 66 = 132 for EC-521. An RSA signature has the size of the
  // modulus, 2048 / 8 = 256 bytes for RSA-2048.
  const auto wrongSize = [](std::size_t size, const char* keySpec, std::size_t expected) {
    return "The signing service returned a signature of " + std::to_string(size) + " bytes, but the key spec " + keySpec +
           " gives signatures of " + std::to_string(expected) + " bytes.";
  };
  // 256 MiB when decoded, about 260 KB on the wire.
  ScriptedResponse bomb = ScriptedResponse::Status(201, testsupport::GzipRepeated("A", 256u << 20), json);
  bomb.WithHeader("Content-Encoding", "gzip");
  const std::vector<std::string> signAndChain{"SignHash", "GetX509CertificateChain"};

  // The sizes sit around the limits. The problem document of 17 MiB is over 16 MiB and is reported
  // by its size, not by its status 404. The bundle of 20 MiB would be too large for JSON but is
  // below 64 MiB, so it is read and fails as PKCS #7 instead.
  const std::vector<FailureCase> cases = {
      // Answers past their size limit, counted after decoding: 16 MiB for JSON, 64 MiB for the bundle.
      {"gzip bomb as signing result", answer(KeyType::EcP256, Operation::SignHash, fixed(bomb)), "generate-signature",
       sign("p", "EC-256"), {}, "ERROR", tooLarge(16u << 20), {"SignHash"}},
      {"endless policy list", answer(KeyType::EcP256, Operation::MySigningPolicies,
                                     fixed(ScriptedResponse::Status(200, "[", json).RepeatedTo(1u << 30))),
       "describe-key", describe("p"), {}, "ERROR", tooLarge(16u << 20), {"MySigningPolicies"}},
      {"oversized problem document", answer(KeyType::EcP256, Operation::MySigningPolicies,
                                            fixed(ScriptedResponse::Status(404, "{", "application/problem+json").RepeatedTo(17u << 20))),
       "describe-key", describe("p"), {}, "ERROR", tooLarge(16u << 20), {"MySigningPolicies"}},
      {"endless bundle", answer(KeyType::EcP256, Operation::GetX509CertificateChain,
                                fixed(ScriptedResponse::Status(200, "0", "application/x-pkcs7-certificates").RepeatedTo(1u << 30))),
       "generate-signature", sign("p", "EC-256"), {}, "ERROR", tooLarge(64u << 20), signAndChain},
      {"bundle of 20 MiB passes the limit and is read", answer(KeyType::EcP256, Operation::GetX509CertificateChain,
                                fixed(ScriptedResponse::Status(200, "0", "application/x-pkcs7-certificates").RepeatedTo(20u << 20))),
       "generate-signature", sign("p", "EC-256"), {}, "ERROR", "The data is not a DER-encoded PKCS #7 structure.", signAndChain},
      // Signatures that cannot be ones of the policy's key: refused after the chain named the key.
      {"empty signature", answer(KeyType::EcP256, Operation::SignHash,
                                 [](FakeTrevaskoApi& api) { return ScriptedResponse::Json(201, SignHashResult(api, "p", "\"\"")); }),
       "generate-signature", sign("p", "EC-256"), {}, "ERROR", "The signing service returned an empty signature.", signAndChain},
      {"3 bytes for EC-256", answer(KeyType::EcP256, Operation::SignHash, signature(3)), "generate-signature", sign("p", "EC-256"),
       {}, "ERROR", wrongSize(3, "EC-256", 64), signAndChain},
      {"96 bytes for EC-521", answer(KeyType::EcP521, Operation::SignHash, signature(96)), "generate-signature",
       sign("p", "EC-521"), {}, "ERROR", wrongSize(96, "EC-521", 132), signAndChain},
      {"255 bytes for RSA-2048", answer(KeyType::Rsa2048, Operation::SignHash, signature(255)), "generate-signature",
       sign("p", "RSA-2048"), {}, "ERROR", wrongSize(255, "RSA-2048", 256), signAndChain},
      // The key spec of the request decides, whatever the chain holds.
      {"384 bytes for RSA-3072 asked as EC-256", answer(KeyType::Rsa3072, Operation::SignHash, signature(384)),
       "generate-signature", sign("p", "EC-256"), {}, "ERROR", wrongSize(384, "EC-256", 64), signAndChain},
      // A charset that is not known fails the read, as the reader's own failure.
      {"unknown charset", answer(KeyType::EcP256, Operation::SignHash,
                                 [](FakeTrevaskoApi& api) {
                                   // The body is a complete signing result and only the charset is
                                   // unknown. The failure comes while the answer is read, so the
                                   // chain is not asked for and SignHash is the only route.
                                   return ScriptedResponse::Status(201, SignHashResult(api, "p", "\"AAAA\""),
                                                                   "application/json; charset=x-no-such-charset");
                                 }),
       "generate-signature", sign("p", "EC-256"), {}, "ERROR", "The character set provided in ContentType is invalid.",
       {"SignHash"}},
  };
  ExpectFailures(cases);
}

// The same signing result is sent in several encodings, and the signature has to come back
// unchanged each time. A body decoded in the wrong way would not parse as JSON, or would give
// another value.
TEST_F(FrontendModeTest, TheSigningResultIsReadInTheCharsetOfItsContentType) {
  // 64 bytes is the length that EC-256 asks for, so the result gets past the length check. The
  // bytes are not a signature of the payload; the test only compares them with what comes back.
  const Bytes signature(64, 0x33);
  struct Case {
    std::string name;
    std::string charset;     // what iconv writes
    // Put before the encoded text as raw bytes, because encodings that name their byte order, such
    // as UTF-16LE, write no mark of their own.
    std::string bom;
    std::string parameter;   // the charset parameter of the Content-Type; none when empty
  };
  // With "utf-16" the mark decides the byte order, FF FE for little-endian and FE FF for
  // big-endian. In the fourth case no charset is given and the mark alone has to tell that the
  // body is UTF-16. The last case has its charset in quotes, which are not part of the name.
  const std::vector<Case> cases = {
      {"UTF-16 with little-endian mark", "UTF-16LE", "\xFF\xFE", "utf-16"},
      {"UTF-16 with big-endian mark", "UTF-16BE", "\xFE\xFF", "utf-16"},
      {"UTF-16LE", "UTF-16LE", "", "utf-16le"},
      {"UTF-16 mark without charset", "UTF-16BE", "\xFE\xFF", ""},
      {"ISO-8859-1", "ISO-8859-1", "", "ISO-8859-1"},
      {"quoted windows-1252", "WINDOWS-1252", "", "\"windows-1252\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api_ = std::make_unique<FakeTrevaskoApi>(*ca_);
    AddPolicy("p", KeyType::EcP256);
    // Built after the new fake has its policy, since the text holds the ID of a signing request
    // that this fake has to know when the chain is downloaded.
    const std::string body = SignHashResult(*api_, "p", Json(testsupport::Base64Encode(signature)).dump());
    api_->Enqueue(Operation::SignHash,
                  ScriptedResponse::Status(201, c.bom + testsupport::EncodeText(body, c.charset),
                                           c.parameter.empty() ? "application/json" : "application/json; charset=" + c.parameter));
    const RunResult result = Run("generate-signature", SignRequest("my-project/p", "EC-256", "SHA-256", {1}));
    ASSERT_EQ(result.exitCode, 0) << testsupport::Describe(result);
    EXPECT_EQ(Json::parse(result.stdoutText).at("signature"), testsupport::Base64Encode(signature));
    ExpectNoRejection();
  }
}

// A send completes when the response headers have arrived. A body that arrives later than the
// per-attempt time-out is waited for under the total time-out: one signing request, not three.
TEST_F(FrontendModeTest, ASlowSigningResultIsWaitedForAndNotSentAgain) {
  using namespace std::chrono_literals;
  const Bytes payload{'s', 'l', 'o', 'w'};
  const auto leaf = AddPolicy("p", KeyType::EcP256);
  // The fake's real answer, with the body held back for 2.5 seconds. That is longer than the
  // time-out of 1 second per attempt set below, so an attempt that also counted the body would be
  // aborted and sent again.
  api_->Enqueue(Operation::SignHash, ScriptedResponse::Real().BodyAfter(2500ms));
  const RunResult signed_ = Run("generate-signature", SignRequest("my-project/p", "EC-256", "SHA-256", payload),
                                {{"TREVASKO_HTTP_REQUEST_TIMEOUT_IN_SECONDS", "1"}});
  ASSERT_EQ(signed_.exitCode, 0) << testsupport::Describe(signed_);
  // The signature has to verify against the payload, which shows that the late body was read to
  // its end and used.
  EXPECT_TRUE(testsupport::VerifyPayload(leaf.der, payload,
                                         *testsupport::Base64Decode(Json::parse(signed_.stdoutText).at("signature").get<std::string>()),
                                         HashAlgorithm::Sha256));
  // The requests show that the plugin called once, the signing request IDs that the service signed
  // once.
  EXPECT_EQ(api_->Requests(Operation::SignHash).size(), 1u);
  EXPECT_EQ(api_->SigningRequestIds().size(), 1u);
  EXPECT_EQ(Log().find("attempt reached, aborting attempt."), std::string::npos) << Log();

  // The total time-out still bounds the body: it ends the request, which is not sent again.
  api_->ClearRequests();
  // Now the body comes after 5 seconds while the total time-out is 2, so the wait has to be cut
  // off.
  api_->Enqueue(Operation::SignHash, ScriptedResponse::Real().BodyAfter(5000ms));
  const RunResult timedOut = Run("generate-signature", SignRequest("my-project/p", "EC-256", "SHA-256", payload),
                                 {{"TREVASKO_HTTP_REQUEST_TIMEOUT_IN_SECONDS", "1"}, {"TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", "2"}});
  EXPECT_EQ(timedOut.exitCode, 1);
  EXPECT_EQ(ErrorOf(timedOut),
            std::make_pair(std::string("TIMEOUT"),
                           std::string("Trevasko API call failed because the total timeout has been reached (last HTTP status code: <none yet>).")));
  EXPECT_EQ(api_->Requests(Operation::SignHash).size(), 1u);
}

// Once an answer's headers have arrived the call has been answered: a failure while its body
// arrives (the connection closed or reset in the middle, a body cut short or that does not
// decode) is one of reading the answer. The call is not made again: the service may have made
// the signature already.
TEST_F(FrontendModeTest, AnAnswerThatBreaksAfterItsHeadersFailsOnce) {
  using testsupport::CutEnd;
  // All cases use the same two requests; they differ only in how the answer is cut off.
  const auto sign = Json{{"contractVersion", "1.0"}, {"keyId", std::string(kProject) + "/p"}, {"keySpec", "EC-256"},
                         {"hashAlgorithm", "SHA-256"}, {"payload", testsupport::Base64Encode(Bytes{1, 2, 3})}};
  const auto describe = Json{{"contractVersion", "1.0"}, {"keyId", std::string(kProject) + "/p"}};
  // The policy "p", and the answer to the operation.
  const auto answer = [](Operation operation, ScriptedResponse response) {
    // The answer is queued for one operation. The others answer normally, so in the case of the
    // cut bundle SignHash succeeds first and the failure comes in the second call.
    return [=](FakeTrevaskoApi& api) {
      auto leaf = ca_->IssueLeaf(KeyType::EcP256, "Signing p");
      api.AddSigningPolicy(ApiSigningPolicy::For(kProject, "p", leaf, {leaf.der, ca_->Intermediate().der, ca_->Root().der}));
      api.Enqueue(operation, response);
    };
  };
  // What the answers would hold; only their first bytes go out.
  const std::string result =
      R"({"signingRequestId":"6f1c8f2e-0b7a-4d3e-9a51-2c4b8e7d9f10","hashSigningData":{"hash":null},)"
      R"("hashSigningResult":{"signature":"AAAA"},"webLink":"w"})";
  // A function, so that each case starts from a new response: the calls that cut it, chunk it or
  // add a header then do not affect one another.
  const auto signed_ = [&] { return ScriptedResponse::Json(201, result); };
  const std::string unreadable = "The response body could not be read: ";
  // The texts after the common prefix are those of libcurl, so a release that words them
  // differently would need changes here.
  const std::string reset = "Recv failure: Connection reset by peer";
  // What is left is the announced length less the bytes sent. "[{}, {}]" has 8 bytes; cut after 3,
  // it leaves 5. The bundle of 100 bytes cut after 10 leaves 90.
  const auto remaining = [](std::size_t size) {
    return "transfer closed with " + std::to_string(size) + " bytes remaining to read";
  };
  // The header promises gzip while the body is plain JSON, so decoding fails at the very first
  // bytes, with the headers already received.
  ScriptedResponse notGzip = signed_();
  notGzip.WithHeader("Content-Encoding", "gzip");
  const std::vector<std::string> signAndChain{"SignHash", "GetX509CertificateChain"};

  // Each way of breaking off has its own message: a close reports the bytes that are missing, a
  // reset reports the failed receive. In the chunked case no length was announced, so only the
  // reset tells of the end. In all of them the broken operation appears once in the routes.
  const std::vector<FailureCase> cases = {
      {"signing result shorter than its Content-Length, closed", answer(Operation::SignHash, signed_().CutAfter(10)),
       "generate-signature", sign, {}, "ERROR", unreadable + remaining(result.size() - 10), {"SignHash"}},
      {"signing result shorter than its Content-Length, reset", answer(Operation::SignHash, signed_().CutAfter(10, CutEnd::Reset)),
       "generate-signature", sign, {}, "ERROR", unreadable + reset, {"SignHash"}},
      {"signing result headers, then reset", answer(Operation::SignHash, signed_().CutAfter(0, CutEnd::Reset)),
       "generate-signature", sign, {}, "ERROR", unreadable + reset, {"SignHash"}},
      {"chunked signing result without its end, reset",
       answer(Operation::SignHash, signed_().Chunked().CutAfter(10, CutEnd::Reset)), "generate-signature", sign, {}, "ERROR",
       unreadable + reset, {"SignHash"}},
      {"signing result that does not decode", answer(Operation::SignHash, notGzip), "generate-signature", sign, {}, "ERROR",
       unreadable + "Error while processing content unencoding: incorrect header check", {"SignHash"}},
      {"signing-policy list cut", answer(Operation::MySigningPolicies, ScriptedResponse::Json(200, "[{}, {}]").CutAfter(3)),
       "describe-key", describe, {}, "ERROR", unreadable + remaining(5), {"MySigningPolicies"}},
      {"certificate bundle cut",
       answer(Operation::GetX509CertificateChain,
              ScriptedResponse::Status(200, std::string(100, '0'), "application/x-pkcs7-certificates").CutAfter(10)),
       "generate-signature", sign, {}, "ERROR", unreadable + remaining(90), signAndChain},
  };
  ExpectFailures(cases);
}

// Up to an answer's headers an attempt that breaks off is a transport failure: the call is made
// again, and the second answer counts. The service made one signature.
TEST_F(FrontendModeTest, AnAttemptThatBreaksBeforeTheHeadersIsSentAgain) {
  const Bytes payload{'o', 'n', 'c', 'e'};
  const auto leaf = AddPolicy("p", KeyType::EcP256);
  // The two ways in which a connection can end before a status line is sent: an orderly close and
  // a reset.
  const std::vector<std::pair<std::string, ScriptedResponse>> cases = {
      {"connection closed", ScriptedResponse::Drop()},
      {"connection reset", ScriptedResponse::Drop(testsupport::CutEnd::Reset)},
  };
  for (const auto& [name, first] : cases) {
    SCOPED_TRACE(name);
    api_->ClearRequests();
    // The fake is the same for both cases, so the signatures are counted as a difference and not
    // from zero.
    const std::size_t signaturesBefore = api_->SigningRequestIds().size();
    // Only one answer is queued. The second attempt finds the queue empty and gets the fake's
    // normal answer.
    api_->Enqueue(Operation::SignHash, first);
    const RunResult result = Run("generate-signature", SignRequest("my-project/p", "EC-256", "SHA-256", payload));
    ASSERT_EQ(result.exitCode, 0) << testsupport::Describe(result);
    EXPECT_TRUE(testsupport::VerifyPayload(leaf.der, payload,
                                           *testsupport::Base64Decode(Json::parse(result.stdoutText).at("signature").get<std::string>()),
                                           HashAlgorithm::Sha256));
    // Both attempts reached the fake, but only one of them led to a signing request: the dropped
    // one must not have produced a signature.
    EXPECT_EQ(api_->Requests(Operation::SignHash).size(), 2u);
    EXPECT_EQ(api_->SigningRequestIds().size(), signaturesBefore + 1);
    EXPECT_NE(Log().find("will retry after"), std::string::npos) << Log();
  }
}

// The start-up settings point to a second fake, and pluginConfig points to the one that has the
// policy. Success is only possible when all the values from pluginConfig take effect together.
TEST_F(FrontendModeTest, PluginConfigOverridesTheStartUpSettingsForTheRequest) {
  const Bytes payload{'p'};
  const auto leaf = AddPolicy("p", KeyType::EcP256);
  testsupport::TinyProxy proxy;
  // Start-up settings that would fail: another server and token, another organization.
  FakeTrevaskoApi other(*ca_, testsupport::FakeTrevaskoApiOptions{"/other/", "00000000-0000-0000-0000-0000000000aa",
                                                                    "start-up-token", true});
  const Overrides startUp{{"TREVASKO_API_URL", other.ApiUrl()},
                          {"TREVASKO_API_TOKEN", other.ApiToken()},
                          {"TREVASKO_ORGANIZATION_ID", other.OrganizationId()}};
  // The URL goes in without its final slash. The operations still have to be found below /api/, so
  // the plugin has to treat both forms alike.
  std::string apiUrlWithoutSlash = api_->ApiUrl();
  apiUrlWithoutSlash.pop_back();
  // The keys are written in mixed case on purpose: they have to be matched without regard to it.
  const Json pluginConfig{{"apiurl", apiUrlWithoutSlash},
                          {"ApiToken", api_->ApiToken()},
                          {"ORGANIZATIONID", api_->OrganizationId()},
                          {"HttpProxy", proxy.Url()}};

  const RunResult described = Run("describe-key", DescribeRequest("my-project/p", pluginConfig), startUp);
  ASSERT_EQ(described.exitCode, 0) << testsupport::Describe(described);
  EXPECT_EQ(described.stdoutText, "{\n  \"keyId\": \"my-project/p\",\n  \"keySpec\": \"EC-256\"\n}");

  const RunResult signed_ = Run("generate-signature", SignRequest("my-project/p", "EC-256", "SHA-256", payload, pluginConfig), startUp);
  ASSERT_EQ(signed_.exitCode, 0) << testsupport::Describe(signed_);
  const Json response = Json::parse(signed_.stdoutText);
  EXPECT_TRUE(testsupport::VerifyPayload(leaf.der, payload,
                                         *testsupport::Base64Decode(response.at("signature").get<std::string>()),
                                         HashAlgorithm::Sha256));

  EXPECT_TRUE(other.Requests().empty());
  const auto requests = api_->Requests();
  // One lookup for describe-key and two calls for generate-signature.
  ASSERT_EQ(requests.size(), 3u);
  ExpectNoRejection();
  for (const auto& request : requests) EXPECT_EQ(request.Header("Authorization"), "Bearer " + api_->ApiToken());
  // Every request went through the proxy: one tunnel per process, both calls of the signing in one.
  const std::string url = api_->ApiUrl();  // https://127.0.0.1:<port>/api/
  const std::string tunnel = "CONNECT " + url.substr(8, url.find('/', 8) - 8) + " HTTP/1.1";
  EXPECT_EQ(proxy.Requests(), (std::vector<std::string>{tunnel, tunnel})) << proxy.Log();
  // Run has already looked for the token that was used. This second look is for the start-up
  // token, which was replaced but was still in the environment of the process.
  ExpectNoToken(signed_, {other.ApiToken()});
}

// Values in pluginConfig that cannot be used have to fail before a call. The last two cases are
// the exception: their values are accepted, and their routes show the lookup that follows.
TEST_F(FrontendModeTest, PluginConfigRefusalsReachNoServer) {
  const auto none = [](FakeTrevaskoApi&) {};
  const auto describe = [](Json pluginConfig) { return DescribeRequest("my-project/p", std::move(pluginConfig)); };
  // Unknown keys are listed in the order and spelling of the request, and a known key between them
  // is left out. Of two keys that differ only in case the second is named. In the case with
  // OrganizationId before a malformed ApiUrl the error still names ApiUrl, so the order of the
  // request does not decide which one is reported.
  const std::vector<FailureCase> cases = {
      {"unknown keys", none, "describe-key", describe({{"foo", "1"}, {"OrganizationId", "x"}, {"Bar", "2"}}), {},
       "VALIDATION_ERROR", "Unknown pluginConfig parameter(s): 'foo', 'Bar'.", {}},
      {"slug keys", none, "describe-key", describe({{"ProjectSlug", "my-project"}}), {}, "VALIDATION_ERROR",
       "Unknown pluginConfig parameter(s): 'ProjectSlug'.", {}},
      {"keys differing in case", none, "describe-key", describe({{"ApiUrl", "https://a.example/"}, {"apiUrl", "https://b.example/"}}),
       {}, "ERROR", "An item with the same key has already been added. Key: apiUrl", {}},
      {"malformed API URL first", none, "describe-key", describe({{"OrganizationId", "x"}, {"ApiUrl", "::"}}), {},
       "VALIDATION_ERROR", "Cannot parse pluginConfig parameter 'ApiUrl'.", {}},
      {"empty organization id", none, "describe-key", describe({{"organizationid", ""}}), {}, "VALIDATION_ERROR",
       "Cannot parse pluginConfig parameter 'OrganizationId'.", {}},
      {"malformed proxy", none, "generate-signature",
       SignRequest("my-project/p", "EC-256", "SHA-256", {1}, Json{{"HttpProxy", "not a uri"}}), {}, "VALIDATION_ERROR",
       "Cannot parse pluginConfig parameter 'HttpProxy'.", {}},
      {"TLS client certificate", none, "describe-key", describe({{"TlsClientCertificate", ""}}), {}, "VALIDATION_ERROR",
       "Cannot parse pluginConfig parameter 'TlsClientCertificate'.", {}},
      {"fractional time-out", none, "describe-key", describe({{"ServiceUnavailableTimeoutInSeconds", "120.5"}}), {},
       "VALIDATION_ERROR", "The input string '120.5' was not in a correct format.", {}},
      {"time-out out of range", none, "describe-key", describe({{"HttpRequestTimeoutInSeconds", "99999999999"}}), {},
       "VALIDATION_ERROR", "Cannot parse pluginConfig parameter 'HttpRequestTimeoutInSeconds'.", {}},
      // An empty token is a token: it is sent, and the service refuses it.
      {"empty token", none, "describe-key", describe({{"ApiToken", ""}}), {}, "ACCESS_DENIED",
       "Trevasko API call failed with status code 401.", {"MySigningPolicies"}},
      // A null value leaves the start-up setting in place.
      {"null token", [](FakeTrevaskoApi& api) { api.SetFallback(Operation::MySigningPolicies, ScriptedResponse::Problem(404)); },
       "describe-key", describe({{"ApiToken", nullptr}}), {}, "ERROR", "Trevasko API call failed with status code 404.",
       {"MySigningPolicies"}},
  };
  ExpectFailures(cases);
}

// Runs with the console at Trace as well as the log file, so both places where log lines can go
// are searched, once for a signing that succeeds and once for a lookup that is refused.
TEST_F(FrontendModeTest, TheTokenNeverShowsAtTraceLevel) {
  const Bytes payload{'x', 'y'};
  AddPolicy("p", KeyType::Rsa2048);
  // Differs from the token of the fake, so the lookup that uses it is refused, and it can be
  // searched for separately.
  const std::string configToken = "token-from-plugin-config";
  // The token in the program path: the recorded command line carries it redacted.
  const std::vector<std::string> argv{"/opt/" + api_->ApiToken() + "/notation-trevasko", "generate-signature"};
  // The console lines go to standard error, which is why the second run is checked by its exit
  // code and by searching the text, not with ErrorOf.
  const Overrides trace{{"TREVASKO_LOG_CONSOLE_LEVEL", "trace"}};

  const RunResult signed_ = Run("generate-signature", SignRequest("my-project/p", "RSA-2048", "SHA-256", payload), trace, argv);
  ASSERT_EQ(signed_.exitCode, 0) << testsupport::Describe(signed_);
  // Makes sure that there were console lines at all. Without them the search for the token on
  // standard error would pass on an empty text.
  EXPECT_NE(signed_.stderrText.find("Updated options: "), std::string::npos) << "console lines at Trace";
  ASSERT_EQ(api_->Requests(Operation::SignHash).size(), 1u);
  const Json body = Json::parse(api_->Requests(Operation::SignHash)[0].body);
  // The command line leaves the machine in the metadata of the request, so redaction has to reach
  // the body of SignHash and not only the log. Just the token is replaced; the rest of the path
  // stays as it was.
  EXPECT_EQ(body["hashSigningData"]["metadata"]["sourceProcess"]["commandLine"],
            "/opt/<RedactedApiToken>/notation-trevasko generate-signature");

  // A token from pluginConfig is redacted as well, also in the failure that follows.
  const RunResult refused = Run("describe-key", DescribeRequest("my-project/p", Json{{"ApiToken", configToken}}), trace);
  EXPECT_EQ(refused.exitCode, 1);
  // Run only knows the token of the fake, so the one from pluginConfig has to be searched for
  // here.
  ExpectNoToken(refused, {configToken});
  EXPECT_NE(Log().find(R"("ApiToken":"\u003CRedactedApiToken\u003E")"), std::string::npos);
}

}  // namespace
