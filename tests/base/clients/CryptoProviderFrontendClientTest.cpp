// The frontend client through its registration, against the fake service over real HTTPS.
#include "base/clients/Frontend/CryptoProviderFrontendClient.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/clients/ClientExceptions.hpp"
#include "base/clients/Frontend/ServiceCollectionExtensions.hpp"
#include "base/configuration/Utilities/EnvironmentUtility.hpp"
#include "platform/Base64.hpp"
#include "service_api/TrevaskoApiClientSections.hpp"
#include "tests/platform/http/HttpTestServer.hpp"
#include "tests/support/FakeTrevaskoApi.hpp"
#include "tests/support/TempDir.hpp"

namespace {

namespace api = Trevasko::Application::Clients::ApiClient;
namespace frontend = Trevasko::CryptoProviders::BaseLibrary::Clients::Frontend;
namespace clients = Trevasko::CryptoProviders::BaseLibrary::Clients;
using Trevasko::CryptoProviders::BaseLibrary::Configuration::CryptoProviderOptions;
using Json = nlohmann::ordered_json;
using platform::logging::LogLevel;
using testsupport::KeyType;
using testsupport::ScriptedResponse;
using Operation = testsupport::FakeTrevaskoApi::Operation;

// The text is stored after its arguments have been filled in, so the tests compare whole sentences
// and not templates.
struct LogLine {
  LogLevel level;
  std::string text;
};

// Keeps the rendered lines of the client's own category.
class RecordingLoggerFactory final : public platform::logging::ILoggerFactory {
 public:
  // A logger writes into its factory's list through a reference, so the factory must outlive it.
  // The fixture sees to that by holding the factory in logs_, which is declared before the
  // provider and the client and so destroyed after them.
  class Logger final : public platform::logging::ILogger {
   public:
    Logger(RecordingLoggerFactory& owner, std::string category) : owner_(owner), category_(std::move(category)) {}
    // Every level counts as enabled, so a caller that asks first still logs and nothing is
    // filtered out before Log.
    bool IsEnabled(LogLevel) const override { return true; }
    void Log(LogLevel level, const std::exception_ptr&, std::string_view messageTemplate,
             const std::vector<platform::logging::LogValue>& args) override {
      // Lines of other categories are dropped here. The tests compare the complete list of
      // warnings, so a line from another component would break them.
      if (category_ != frontend::CryptoProviderFrontendClient::kLoggerCategory) return;
      // All loggers of a factory append to the same vector, so the factory's mutex guards it and
      // not one of the logger's own.
      std::lock_guard lock(owner_.mutex_);
      owner_.lines_.push_back({level, platform::logging::RenderTemplate(messageTemplate, args)});
    }

   private:
    RecordingLoggerFactory& owner_;
    std::string category_;
  };

  std::shared_ptr<platform::logging::ILogger> CreateLogger(const std::string& category) override {
    // Each call makes a new logger, but all of them feed this factory, so lines keep their logging
    // order across loggers.
    return std::make_shared<Logger>(*this, category);
  }
  // Returns copies taken under the lock, oldest first. A result obtained earlier does not change
  // when more lines are logged.
  std::vector<LogLine> Lines(LogLevel level) const {
    std::lock_guard lock(mutex_);
    std::vector<LogLine> selected;
    for (const auto& line : lines_)
      if (line.level == level) selected.push_back(line);
    return selected;
  }

 private:
  // Mutable so that the const Lines can lock it.
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

// Sets up one fake service with its own certificate authority and a client that reaches it through
// the real registration. A test first adds policies or queues scripted answers, then calls Client,
// then looks at the result, the warnings and the requests the service received.
class CryptoProviderFrontendClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This has to be done before the first connection. Clearing the proxies lets requests go
    // straight to the local server, and the CA file makes the TLS library accept the certificates
    // that ca_ issues. The directory variable is unset so that the bundle is the only source named
    // by the environment.
    env_.ClearProxies().Set("SSL_CERT_DIR", std::nullopt).Set("SSL_CERT_FILE", ca_.WriteCaBundle(dir_ / "ca.pem").string());
  }

  // Returns a new object each time, so a test can change one setting without affecting a later
  // client.
  std::shared_ptr<CryptoProviderOptions> Options() const {
    auto options = std::make_shared<CryptoProviderOptions>();
    options->SetApiUrl(platform::Uri::Parse(api_.ApiUrl()));
    options->SetOrganizationId(platform::Guid::Parse(api_.OrganizationId()));
    options->SetApiToken(api_.ApiToken());
    // Takes the place of the default of 600 seconds, which would keep a test waiting far longer on
    // a service that stays unavailable.
    options->SetServiceUnavailableTimeoutInSeconds(20);
    return options;
  }

  // The client as the per-request container builds it.
  frontend::ICryptoProviderFrontendClient& Client(std::shared_ptr<CryptoProviderOptions> options = nullptr) {
    platform::ServiceCollection services;
    // The container is given the fixture's recorder and not a new one. Warnings therefore add up
    // over several Client calls in one test.
    services.AddSingleton<platform::logging::ILoggerFactory>([this](platform::ServiceProvider&) { return logs_; });
    frontend::ServiceCollectionExtensions::AddCryptoProviderFrontendClient(
        services, clients::UserAgentInformation("test", "1.0.0", clients::UserAgentInformation::Libraries{}),
        options ? options : Options());
    provider_ = services.BuildServiceProvider();
    // The fixture keeps the client alive, since only a reference is returned. The next Client call
    // replaces both provider and client, so a reference from an earlier call must not be used
    // after it.
    client_ = provider_->GetRequiredService<frontend::ICryptoProviderFrontendClient>();
    return *client_;
  }

  // Adds a policy of project 'my-project' backed by a freshly issued leaf certificate. The adjust
  // function edits the policy's JSON, which is how a test sends key types or null members that a
  // real leaf would not give.
  void AddPolicy(const std::string& slug, KeyType type, std::function<void(Json&)> adjust = {}) {
    auto leaf = ca_.IssueLeaf(type, "Signing " + slug);
    // The chain is passed leaf first, then intermediate, then root.
    auto policy = testsupport::ApiSigningPolicy::For("my-project", slug, leaf, {leaf.der, ca_.Intermediate().der, ca_.Root().der});
    policy.adjust = std::move(adjust);
    api_.AddSigningPolicy(std::move(policy));
  }

  // Only the texts, in logging order, so a test can compare them with a plain list of strings.
  std::vector<std::string> Warnings() const {
    std::vector<std::string> texts;
    for (const auto& line : logs_->Lines(LogLevel::Warning)) texts.push_back(line.text);
    return texts;
  }

  // The order of these members matters. Destruction runs from the bottom up: client and provider
  // go first, then the server, and the environment is restored last, when nothing uses it any
  // more.
  httptest::ScopedEnv env_;
  testsupport::TempDir dir_;
  testsupport::TestCa ca_;
  // Initialised from ca_, which must therefore stay declared above it.
  testsupport::FakeTrevaskoApi api_{ca_};
  std::shared_ptr<RecordingLoggerFactory> logs_ = std::make_shared<RecordingLoggerFactory>();
  std::unique_ptr<platform::ServiceProvider> provider_;
  std::shared_ptr<frontend::ICryptoProviderFrontendClient> client_;
};

// Leaving the slug out asks for a listing, so one policy that cannot be mapped costs a warning and
// not the whole result. Two different causes are covered: an unknown key type and a known one
// whose parameters are missing.
TEST_F(CryptoProviderFrontendClientTest, WithoutSigningPolicySlugUnrepresentablePoliciesAreSkipped) {
  AddPolicy("rsa", KeyType::Rsa2048);
  AddPolicy("dsa", KeyType::EcP256, [](Json& p) { p["keyType"] = "Dsa"; });
  AddPolicy("noec", KeyType::EcP256, [](Json& p) { p["ecParameters"] = nullptr; });

  const auto certificates = Client().MySigningPolicies("my-project", std::nullopt);
  ASSERT_EQ(certificates.size(), 1u);
  EXPECT_EQ(certificates[0].SigningPolicySlug(), "rsa");
  // One warning for each skipped policy, in the order they were added, with the reason taken from
  // the mapping failure.
  EXPECT_EQ(Warnings(), (std::vector<std::string>{
                            "Skipping signing policy 'my-project/dsa' because this crypto provider cannot represent it: "
                            "Trevasko API returned unknown key type 'Dsa'.",
                            "Skipping signing policy 'my-project/noec' because this crypto provider cannot represent it: "
                            "AssertNotNull for parameter 'sp.EcParameters' failed"}));
  // The absent slug leaves no trace in the query; compare the next test, where an empty one is
  // sent.
  EXPECT_EQ(api_.Requests()[0].query, "projectSlug=my-project&includeGpgKeys=Yes");
}

// An empty slug still counts as a slug that was given. The same 'Dsa' policy that a listing skips
// now makes the call fail.
TEST_F(CryptoProviderFrontendClientTest, AnEmptySigningPolicySlugSkipsNothing) {
  api_.Enqueue(Operation::MySigningPolicies,
               ScriptedResponse::Json(200, R"({"signingPolicies":[{"signingPolicySlug":"s","projectSlug":"p","keyType":"Dsa"}]})"));
  try {
    // The absent project slug and the empty policy slug are used together to show that only the
    // first is left out of the query.
    Client().MySigningPolicies(std::nullopt, "");
    ADD_FAILURE() << "no failure";
  } catch (const clients::CryptoProviderClientException& e) {
    EXPECT_EQ(e.Message(), "Trevasko API returned unknown key type 'Dsa'.");
  }
  EXPECT_EQ(api_.Requests()[0].query, "signingPolicySlug=&includeGpgKeys=Yes");
}

// Tells two empty results apart: one where policies came but were all skipped, and one where the
// answer itself held none. Only the second suggests a missing submitter assignment.
TEST_F(CryptoProviderFrontendClientTest, NoPoliciesWarnsOnlyWhenTheServiceSentNone) {
  // The only policy is skipped: an empty list, no warning about an empty answer.
  AddPolicy("dsa", KeyType::EcP256, [](Json& p) { p["keyType"] = "Dsa"; });
  EXPECT_TRUE(Client().MySigningPolicies(std::nullopt, std::nullopt).empty());
  // This one warning is about the skipped policy.
  EXPECT_EQ(Warnings().size(), 1u);

  // The service sent none.
  api_.Enqueue(Operation::MySigningPolicies, ScriptedResponse::Json(200, R"({"signingPolicies":[]})"));
  auto options = Options();
  // Changes the value of includeGpgKeys in the query, which the last check of this test reads.
  options->SetIncludeDummyX509CertificateForGpgKeys(true);
  EXPECT_TRUE(Client(options).MySigningPolicies(std::nullopt, std::nullopt).empty());
  // Only one scripted answer was queued, for the call above. This one asks for project 'other', to
  // which no policy was added.
  EXPECT_TRUE(Client(options).MySigningPolicies("other", std::nullopt).empty());
  const auto warnings = Warnings();
  // One skip warning from the first client plus one for each of the two empty answers: 1 + 2 = 3.
  // An absent slug is shown as '<any>' and a given one by its text.
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[1], "MySigningPolicies returned no signing policies for organization ID '" + api_.OrganizationId() +
                             "' (project slug '<any>', signing policy slug '<any>'). Check that the API token's user is "
                             "assigned to the signing policy as a submitter.");
  EXPECT_EQ(warnings[2], "MySigningPolicies returned no signing policies for organization ID '" + api_.OrganizationId() +
                             "' (project slug 'other', signing policy slug '<any>'). Check that the API token's user is "
                             "assigned to the signing policy as a submitter.");
  EXPECT_EQ(api_.Requests()[1].query, "includeGpgKeys=YesWithDummyX509CertificateBytes");
}

// The key type alone decides which parameters are read. Each policy here carries something foreign
// or unusual, and the foreign part must be neither returned nor checked.
TEST_F(CryptoProviderFrontendClientTest, MapsOnlyTheKeyInfoOfThePolicysGroup) {
  AddPolicy("ec", KeyType::EcP384, [](Json& p) {
    // RSA parameters on an elliptic curve policy: they are well formed, so only the key type can
    // keep them out of the result.
    p["rsaParameters"] = Json{{"publicExponent", "AQAB"}, {"modulus", "AAAA"}};
    p["certificateBytes"] = nullptr;
  });
  AddPolicy("rsa", KeyType::Rsa2048, [](Json& p) { p["mldsaParameters"] = Json{{"parameterSet", "bogus"}}; });
  // The leaf is still a P-256 certificate. The policy is mapped as ML-DSA all the same, because
  // the mapping goes by the reported key type.
  AddPolicy("mldsa", KeyType::EcP256, [](Json& p) {
    p["keyType"] = "Mldsa";
    p["mldsaParameters"] = Json{{"parameterSet", "ML-DSA-87"}};
  });

  const auto certificates = Client().MySigningPolicies("my-project", std::nullopt);
  ASSERT_EQ(certificates.size(), 3u);
  const auto& ec = certificates[0].Certificate();
  EXPECT_EQ(ec.KeyAlgorithmGroup(), api::KeyAlgorithmGroup::Ecdsa);
  EXPECT_EQ(ec.KeySizeInBits(), 384);
  ASSERT_TRUE(ec.EcdsaKeyInfo());
  // This is the object identifier of the curve P-384, matching the key size of 384 bits above.
  EXPECT_EQ(ec.EcdsaKeyInfo()->CurveOid(), "1.3.132.0.34");
  EXPECT_FALSE(ec.RsaKeyInfo());
  EXPECT_FALSE(ec.CertificateBytes());
  EXPECT_FALSE(ec.X509CertificateChainLeafToRootBytes());

  const auto& rsa = certificates[1].Certificate();
  ASSERT_TRUE(rsa.RsaKeyInfo());
  // The exponent is in big-endian bytes: 1 * 65536 + 0 * 256 + 1 = 65537.
  EXPECT_EQ(rsa.RsaKeyInfo()->PublicExponent(), (std::vector<std::uint8_t>{1, 0, 1}));
  // The 'bogus' parameter set was not even parsed, or this policy would have been skipped and the
  // list would hold two entries.
  EXPECT_FALSE(rsa.MldsaKeyInfo());
  EXPECT_TRUE(rsa.CertificateBytes());

  ASSERT_TRUE(certificates[2].Certificate().MldsaKeyInfo());
  EXPECT_EQ(certificates[2].Certificate().MldsaKeyInfo()->ParameterSet(),
            Trevasko::CryptoProviders::BaseLibrary::Models::MldsaParameterSet::Mldsa87);
}

// A failed call must be translated into the client's own exception and must also close the base
// URL and bearer token scopes it opened, or the next call on this flow would be refused.
TEST_F(CryptoProviderFrontendClientTest, ServiceErrorsBecomeClientFailuresAndLeaveNoScopeOpen) {
  api_.Enqueue(Operation::MySigningPolicies, ScriptedResponse::Problem(404, "gone"));
  try {
    Client().MySigningPolicies("my-project", "p");
    ADD_FAILURE() << "no failure";
  } catch (const clients::CryptoProviderClientProblemDetailsException& e) {
    EXPECT_EQ(e.StatusCode(), 404);
    EXPECT_EQ(e.ProblemDetails()->Detail, "gone");
    // The service API's exception is kept as the inner one, so the original failure can still be
    // reached.
    EXPECT_NE(dynamic_cast<const api::TrevaskoApiClientProblemDetailsException*>(platform::PeekException(e.InnerException())),
              nullptr);
    // Finding the text at position 0 means the message starts with it. The headers that follow
    // vary from run to run and are not compared.
    EXPECT_EQ(e.Message().rfind("Not Found (StatusCode=404, Headers=[", 0), 0u) << e.Message();
    ASSERT_NE(e.Data().Find("HttpStatusCode"), nullptr);
  }
  EXPECT_EQ(api::TrevaskoApiClientBaseUrlSection::Current(), nullptr);
  EXPECT_EQ(api::TrevaskoApiClientBearerTokenSection::Current(), nullptr);

  // A scope already open on this flow: its refusal passes unchanged, and nothing is sent.
  api_.ClearRequests();
  // Stands for a caller that already has a token scope open when it uses the client.
  api::TrevaskoApiClientBearerTokenSection open("other");
  EXPECT_THROW(Client().GetX509CertificateChainForSigningRequest(platform::Guid()), platform::InvalidOperationException);
  // No base URL scope is left behind by the refused call, and the check below shows that the
  // caller's token scope is still the current one.
  EXPECT_EQ(api::TrevaskoApiClientBaseUrlSection::Current(), nullptr);
  EXPECT_EQ(api::TrevaskoApiClientBearerTokenSection::Current(), &open);
  EXPECT_TRUE(api_.Requests().empty());
}

// The certificates are returned in the order of the bundle, without sorting or building a path,
// and status 206 is accepted like 200.
TEST_F(CryptoProviderFrontendClientTest, ChainInBundleOrderAlsoFromAPartialAnswer) {
  const auto leaf = ca_.IssueLeaf(KeyType::EcP256);
  // The leaf stands in the middle on purpose: a result sorted from leaf to root would not match.
  const std::vector<testsupport::Bytes> bundle{ca_.Intermediate().der, leaf.der, ca_.Root().der};
  const auto body = testsupport::MakePkcs7Bundle(bundle);
  api_.Enqueue(Operation::GetX509CertificateChain,
               ScriptedResponse::Status(206, std::string(body.begin(), body.end()), "application/x-pkcs7-certificates"));
  const auto empty = testsupport::MakePkcs7Bundle({});
  api_.Enqueue(Operation::GetX509CertificateChain,
               ScriptedResponse::Status(200, std::string(empty.begin(), empty.end()), "application/x-pkcs7-certificates"));

  // One client makes both calls, and the scripted answers are used in the order they were queued:
  // first the three certificates, then the empty bundle.
  auto& client = Client();
  const auto chain = client.GetX509CertificateChainForSigningRequest(platform::Guid::Parse(testsupport::NewGuid()));
  ASSERT_EQ(chain.Chain().size(), 3u);
  for (std::size_t i = 0; i < bundle.size(); ++i) EXPECT_EQ(chain.Chain()[i]->Der(), bundle[i]);
  // A bundle without certificates gives an empty chain and no exception.
  EXPECT_TRUE(client.GetX509CertificateChainForSigningRequest(platform::Guid()).Chain().empty());
}

// Metadata about the calling process is filled in only if the caller gave no source process at
// all.
TEST(CompleteMetadataTest, DescribesTheProcessUnlessASourceProcessIsThere) {
  namespace env = Trevasko::CryptoProviders::BaseLibrary::Utilities;
  const auto created = frontend::CryptoProviderFrontendClient::CompleteMetadata(std::nullopt, "tok");
  ASSERT_TRUE(created.SourceProcess);
  // Both sides pass the same token to GetCommandLine, so this also holds CompleteMetadata to
  // handing its token on.
  EXPECT_EQ(created.SourceProcess->CommandLine, env::EnvironmentUtility::GetCommandLine("tok"));
  ASSERT_TRUE(created.SourceProcess->OperatingSystem);
  EXPECT_EQ(created.SourceProcess->OperatingSystem->Type, "Linux");
  EXPECT_EQ(created.SourceProcess->OperatingSystem->Version, env::EnvironmentUtility::GetOSVersion());
  EXPECT_EQ(created.SourceProcess->OperatingSystem->Architecture, env::EnvironmentUtility::GetOSArchitecture());
  // The user depends on the machine running the test, so only its presence is checked.
  EXPECT_TRUE(created.SourceProcess->User && !created.SourceProcess->User->empty());

  api::SigningRequestsSignMetadataApiModel given;
  // Only one of the three members is set. The equality below shows that the other two stay empty:
  // a source process that is present is not completed.
  given.SourceProcess = api::SigningRequestsSignMetadataSourceProcessApiModel{std::nullopt, "mine", std::nullopt};
  EXPECT_EQ(frontend::CryptoProviderFrontendClient::CompleteMetadata(given, "tok"), given);
}

}  // namespace
