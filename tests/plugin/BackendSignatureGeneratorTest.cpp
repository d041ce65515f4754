/*
 * Runs the signature generator and the key describer against a fake signing service, with a
 * temporary directory as the channel between caller and plugin. A test writes the channel input,
 * passes the directory's path as the key id, runs the command, then checks the result or
 * exception, the requests the service saw and the entries in the channel output. The service
 * environment is shared by the whole suite, so its recorded requests and scripted answers must be
 * reset between tests, while loggers, payload and service provider are new for each test.
 */
#include "plugin/Commands/GenerateSignature/BackendSignatureGenerator.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <nlohmann/json.hpp>

#include "base/clients/Backend/CryptoProviderBackendClient.hpp"
#include "base/clients/Backend/ServiceCollectionExtensions.hpp"
#include "base/clients/ClientExceptions.hpp"
#include "base/clients/CommunicationChannels/CommunicationChannelException.hpp"
#include "base/configuration/CryptoProviderOptions.hpp"
#include "platform/Base64.hpp"
#include "platform/Exception.hpp"
#include "plugin/Commands/DescribeKey/BackendKeyDescriber.hpp"
#include "plugin/ErrorHandling/NotationException.hpp"
#include "tests/base/clients/BackendTestSupport.hpp"
#include "tests/support/Channel.hpp"

namespace {

using namespace Trevasko::CryptoProviders::Notation::Commands;
using namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature;
using namespace Trevasko::CryptoProviders::BaseLibrary::Clients;
using Trevasko::CryptoProviders::Notation::ErrorHandling::ErrorCodes;
using Trevasko::CryptoProviders::Notation::ErrorHandling::NotationException;
using Json = nlohmann::ordered_json;
using testsupport::ScriptedResponse;

// Tests use TEST_F to reach the shared environment through env(). A test that changes the fake's
// answers changes them for later calls too, until they are reset.
class BackendGeneratorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { environment_ = std::make_unique<backend_test::SignServiceEnvironment>(); }
  static void TearDownTestSuite() { environment_.reset(); }
  // Drops what an earlier test left behind in the shared fake. Without it, request counts would
  // add up and a scripted error answer could reach the next test.
  void SetUp() override {
    env().fake.ClearRequests();
    env().fake.SetFallback(std::nullopt);
  }
  static backend_test::SignServiceEnvironment& env() { return *environment_; }

  // Builds a complete, valid input with the chain in the order leaf, intermediate, root. It is
  // returned by value, so a test can remove or change fields without touching the next one's
  // input.
  Json Input() const {
    return testsupport::ChannelInput(env().fake, env().certificateId.ToString(), env().leaf,
                                     {env().leaf.der, env().ca.Intermediate().der, env().ca.Root().der});
  }
  // The key id is the path of the channel directory. The payload is Base64-encoded here, so
  // payload_ keeps the raw bytes that a signature is later verified against.
  GenerateSignatureCommandInputDto Request(const std::string& keyId, KeySpec keySpec = KeySpec::Rsa2048,
                                           HashAlgorithm hash = HashAlgorithm::Sha256) const {
    return GenerateSignatureCommandInputDto("1.0", keyId, std::nullopt, keySpec, hash, platform::Base64Encode(payload_));
  }
  // A generator over the client as the program registers it, with short time-outs.
  std::shared_ptr<BackendSignatureGenerator> Generator(double totalTimeoutSeconds = 60) {
    auto options = std::make_shared<Trevasko::CryptoProviders::BaseLibrary::Configuration::CryptoProviderOptions>();
    // This limits the whole operation, retries included, while the next setting limits a single
    // HTTP request. The throttling case passes 1.5 here so that it ends quickly.
    options->SetServiceUnavailableTimeoutInSeconds(totalTimeoutSeconds);
    options->SetHttpRequestTimeoutInSeconds(30);
    platform::ServiceCollection services;
    // The factory hands out the fixture's own recording logger factory, so lines logged by the
    // client and by the generator end up in the same list.
    services.AddSingleton<platform::logging::ILoggerFactory>([this](platform::ServiceProvider&) { return loggers_; });
    Backend::ServiceCollectionExtensions::AddCryptoProviderBackendClient(services, UserAgentInformation("t", "1", {{}}), options);
    // Kept in a member so that the provider lives on after this method returns. A second call
    // replaces it and destroys the earlier provider, so a generator should be used up before the
    // next one is requested, as the loops below do.
    provider_ = services.BuildServiceProvider();
    return std::make_shared<BackendSignatureGenerator>(provider_->GetRequiredService<Backend::ICryptoProviderBackendClient>(),
                                                       loggers_->CreateLogger(BackendSignatureGenerator::kLoggerCategory));
  }

  // Created in SetUpTestSuite and released in TearDownTestSuite, so it must not be used outside
  // that span. Being inline, it needs no definition outside the class.
  static inline std::unique_ptr<backend_test::SignServiceEnvironment> environment_;
  std::vector<std::uint8_t> payload_{'a', 'r', 't', 'i', 'f', 'a', 'c', 't'};
  std::shared_ptr<backend_test::RecordingLoggerFactory> loggers_ = std::make_shared<backend_test::RecordingLoggerFactory>();
  std::unique_ptr<platform::ServiceProvider> provider_;
};

TEST_F(BackendGeneratorTest, SignsReturnsTheChainAndAppendsOneSuccessEntry) {
  testsupport::TempDir channel;
  testsupport::WriteChannelInput(channel.Path(), Input());
  // Whole seconds, cut off in the same way before and after the run. The entry's timestamp then
  // lies within the two bounds even when everything happens in one second.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const SigningResult result = Generator()->Execute(Request(channel.Path().string()));
  const auto after = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();

  // Verified against the leaf certificate and the raw payload, which shows that the generator
  // decoded the Base64 and had the right digest signed.
  EXPECT_TRUE(testsupport::VerifyPayload(env().leaf.der, payload_, result.SignatureBytes(), testsupport::HashAlgorithm::Sha256));
  // The chain comes back as Base64 of the DER bytes, in the channel's order from leaf to root.
  EXPECT_EQ(result.CertificateChain(),
            (std::vector<std::string>{platform::Base64Encode(env().leaf.der), platform::Base64Encode(env().ca.Intermediate().der),
                                      platform::Base64Encode(env().ca.Root().der)}));
  const auto entries = testsupport::ReadChannelOutput(channel.Path());
  // ASSERT rather than EXPECT, because the lines below index the first entry and must not run
  // without one.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["Result"], "Ok");
  EXPECT_EQ(entries[0]["FunctionName"], "notation-plugin-signing");
  EXPECT_GE(entries[0]["Timestamp"].get<std::int64_t>(), before);
  EXPECT_LE(entries[0]["Timestamp"].get<std::int64_t>(), after);
  EXPECT_TRUE(entries[0]["ErrorCode"].is_null());
  EXPECT_EQ(entries[0]["SignServiceCertificateId"], env().certificateId.ToString());

  bool logged = false;
  // Any matching line will do, so other lines recorded by the client do not disturb the check. The
  // text must match in full, certificate id included.
  for (const auto& line : loggers_->Lines())
    logged |= line.text == "Submitted backend signing request with certificate id '" + env().certificateId.ToString() + "'.";
  EXPECT_TRUE(logged);
}

// The signature algorithm comes from the key in the channel, so it stays RsaPss even when the
// request names an EC key spec. The request's key spec decides whether an RSA hash is sent and
// what signature length is accepted.
TEST_F(BackendGeneratorTest, AlgorithmsFollowTheChannelKeyAndTheRequestKeySpec) {
  struct Case {
    KeySpec keySpec;
    HashAlgorithm hash;
    std::optional<std::string> rsaHashOid;
    std::string failure = {};  // the signature of the channel's RSA key does not fit another key spec
  };
  // The fake signs with its RSA key and returns 256 bytes. EC-256 expects 64 and RSA-4096 expects
  // 512, so both are refused after signing. The value 9 is no named key spec: no RSA hash is sent
  // and no length is enforced, so the signature is passed on.
  for (const Case& c : {Case{KeySpec::Ec256, HashAlgorithm::Sha256, std::nullopt,
                             "The signing service returned a signature of 256 bytes, but the key spec EC-256 gives "
                             "signatures of 64 bytes."},
                        Case{KeySpec::Rsa4096, HashAlgorithm::Sha384, "2.16.840.1.101.3.4.2.2",
                             "The signing service returned a signature of 256 bytes, but the key spec RSA-4096 gives "
                             "signatures of 512 bytes."},
                        Case{static_cast<KeySpec>(9), HashAlgorithm::Sha512, std::nullopt}}) {
    SCOPED_TRACE(static_cast<int>(c.keySpec));
    testsupport::TempDir channel;
    testsupport::WriteChannelInput(channel.Path(), Input());
    env().fake.ClearRequests();
    try {
      Generator()->Execute(Request(channel.Path().string(), c.keySpec, c.hash));
      // Reached only if nothing was thrown, so it fails for a row that expects a failure text.
      EXPECT_EQ(c.failure, "");
    } catch (const NotationException& e) {
      EXPECT_EQ(e.Message(), c.failure);
      EXPECT_EQ(e.ErrorCode(), ErrorCodes::Error);
    }
    const auto requests = env().fake.Requests();
    // One request even in the refused cases, as the length can be checked only once the service
    // has answered. The list is cleared in each round, so the count belongs to this row alone.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Field("SignatureAlgorithm"), "RsaPss");
    EXPECT_EQ(requests[0].Field("RsaHashAlgorithm"), c.rsaHashOid);
    // Without an RSA hash the field is left out of the form altogether, not sent empty: five
    // fields instead of six.
    EXPECT_EQ(requests[0].form.size(), c.rsaHashOid ? 6u : 5u);
  }
}

// Each failure: what leaves the generator and which entry (if any) the channel holds.
TEST_F(BackendGeneratorTest, FailuresAndTheirEntries) {
  // Each row starts from a valid input and request and changes one thing. Empty functions leave
  // them as they are, and an empty fallback lets the fake answer normally.
  struct Case {
    const char* name;
    std::function<void(Json&)> editInput = {};
    std::optional<ScriptedResponse> fallback = {};
    std::function<void(GenerateSignatureCommandInputDto&)> editRequest = {};
    std::string failureType;   // typeid name fragment
    std::string message;       // start of the failure's message
    std::optional<Json> entryErrorCode;  // absent: no entry at all
    double totalTimeoutSeconds = 60;
  };
  // Builds the expected ErrorCode object. The last two members stay null for failures found
  // locally. A time-out has an error type but no status, while an HTTP answer such as 403 has
  // both.
  auto code = [](int c, const char* name, Json type = nullptr, Json status = nullptr) {
    return Json{{"Code", c}, {"Name", name}, {"SignServiceErrorType", type}, {"SignServiceStatusCode", status}};
  };
  // Failures fall into three groups: validation errors recorded with code 0, service or processing
  // errors recorded with code 2 or 5, and two that leave no entry at all, the malformed payload
  // and the server address without a scheme. An empty message accepts any text, so for those rows
  // only the exception type is checked.
  const std::vector<Case> cases = {
      {"chain absent", [](Json& j) { j["Certificate"].erase("X509CertificateChainLeafToRootBytes"); }, {}, {}, "NotationException",
       "CommunicationChannel input does not contain required CertificateChainBytes", code(0, "ValidationError")},
      {"ML-DSA key", [](Json& j) { j["Certificate"]["KeyAlgorithmGroup"] = "Mldsa"; }, {}, {}, "NotationException",
       "Notation doesn't support ML-DSA yet.", code(0, "ValidationError")},
      {"unknown key group", [](Json& j) { j["Certificate"]["KeyAlgorithmGroup"] = 7; }, {}, {}, "NotationException",
       "Notation doesn't support algorithm '7'.", code(0, "ValidationError")},
      {"unsupported hash", {}, {},
       [](GenerateSignatureCommandInputDto& r) { r = GenerateSignatureCommandInputDto("1.0", r.KeyId(), std::nullopt, KeySpec::Rsa2048, static_cast<HashAlgorithm>(5), r.Payload()); },
       "NotationException", "Notation doesn't support hash algorithm '5'.", code(0, "ValidationError")},
      {"malformed Base64 payload", {}, {},
       [](GenerateSignatureCommandInputDto& r) { r = GenerateSignatureCommandInputDto("1.0", r.KeyId(), std::nullopt, KeySpec::Rsa2048, HashAlgorithm::Sha256, "abc"); },
       "FormatException", platform::kBase64FormatMessage, std::nullopt},
      {"403 answer", {}, ScriptedResponse::Problem(403), {}, "CryptoProviderClientProblemDetailsException", "Forbidden (StatusCode=403",
       code(2, "AccessDenied", "NonSuccessStatusCode", 403)},
      {"401 answer", {}, ScriptedResponse::Problem(401), {}, "CryptoProviderClientProblemDetailsException", "Unauthorized",
       code(2, "AccessDenied", "NonSuccessStatusCode", 401)},
      {"500 HTML answer", {}, ScriptedResponse::Status(500, "<html/>", "text/html"), {}, "CryptoProviderClientResponseException",
       "Response was not a 'problem details'-object", code(5, "Error", "NonSuccessStatusCode", 500)},
      {"server without a URL scheme", [](Json& j) { j["ApiUrl"] = "no url"; }, {}, {}, "UriFormatException", "", std::nullopt},
      {"total time-out while throttled", {}, ScriptedResponse::Problem(429), {}, "TimeoutRejectedException", "",
       code(5, "Error", "GeneralCommunicationError"), 1.5},
      {"chain entry no certificate", [](Json& j) { j["Certificate"]["X509CertificateChainLeafToRootBytes"][1] = "AQID"; }, {}, {},
       "CryptographicException", "", code(5, "Error")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir channel;
    Json input = Input();
    if (c.editInput) c.editInput(input);
    testsupport::WriteChannelInput(channel.Path(), input);
    // Set for every row, also when empty, so an error answer scripted for one row cannot carry
    // over to the next.
    env().fake.SetFallback(c.fallback);
    auto request = Request(channel.Path().string());
    if (c.editRequest) c.editRequest(request);
    try {
      Generator(c.totalTimeoutSeconds)->Execute(request);
      ADD_FAILURE() << "no failure";
    } catch (const platform::Exception& e) {
      EXPECT_NE(std::string(e.TypeName()).find(c.failureType), std::string::npos) << e.TypeName() << ": " << e.Message();
      // rfind with position 0 can match only at the start, which makes this a prefix test:
      // variable detail after the expected text is allowed.
      EXPECT_EQ(e.Message().rfind(c.message, 0), 0u) << e.Message();
    }
    env().fake.SetFallback(std::nullopt);
    // The output must be completely empty here, not just free of error entries.
    if (!c.entryErrorCode) {
      EXPECT_EQ(testsupport::ReadChannelOutputText(channel.Path()), "");
      continue;
    }
    const auto entries = testsupport::ReadChannelOutput(channel.Path());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["Result"], "Error");
    EXPECT_EQ(entries[0]["FunctionName"], "notation-plugin-signing");
    EXPECT_EQ(entries[0]["ErrorCode"], *c.entryErrorCode);
    EXPECT_EQ(entries[0]["SignServiceCertificateId"], env().certificateId.ToString());
  }
}

// Without a readable input neither command can go on, and both must report the same validation
// failure.
TEST_F(BackendGeneratorTest, UnreadableInputIsAValidationFailureWithoutEntry) {
  testsupport::TempDir channel;
  // The empty text stands for a missing input file, since nothing is written for it below. The
  // others are valid JSON that lacks the required content: a bare null, and an object without a
  // certificate.
  for (const std::string& text : {std::string(), std::string("null"), std::string("{\"TraceparentId\":null}")}) {
    SCOPED_TRACE(text);
    if (!text.empty()) testsupport::WriteChannelInputText(channel.Path(), text);
    // Round 0 runs the generator and round 1 the describer on the same channel.
    for (int describe = 0; describe < 2; ++describe) {
      try {
        if (describe) DescribeKey::BackendKeyDescriber().Execute(DescribeKey::DescribeKeyCommandInputDto("1.0", channel.Path().string(), std::nullopt));
        else Generator()->Execute(Request(channel.Path().string()));
        ADD_FAILURE() << "no failure";
      } catch (const NotationException& e) {
        EXPECT_EQ(e.Message(), "CommunicationChannel input could not be parsed");
        EXPECT_EQ(e.ErrorCode(), ErrorCodes::ValidationError);
        // The cause is kept as the inner exception in all three cases, also when the JSON itself
        // is well formed.
        EXPECT_TRUE(e.InnerException());
      }
    }
    // The directory is shared by all rounds, so this also shows that no earlier round wrote
    // anything.
    EXPECT_EQ(testsupport::ReadChannelOutputText(channel.Path()), "");
  }
}

// Two failures in a row: the missing chain causes a validation error, then recording that error
// fails as well. The caller sees the second one. A NotationException would not be caught below and
// would fail the test.
TEST_F(BackendGeneratorTest, AFailedErrorEntryReplacesTheFirstFailure) {
  testsupport::TempDir channel;
  Json input = Input();
  input["Certificate"].erase("X509CertificateChainLeafToRootBytes");
  testsupport::WriteChannelInput(channel.Path(), input);
  // A directory with the name of the output file makes the append fail, since it cannot be opened
  // for writing as a file.
  channel.MakeDir("CryptoProviderOutput.json");
  try {
    Generator()->Execute(Request(channel.Path().string()));
    FAIL() << "no failure";
  } catch (const CommunicationChannels::CommunicationChannelException& e) {
    // Only the start is compared, because the path that follows differs from run to run.
    EXPECT_EQ(e.Message().rfind("Could not append to output file '", 0), 0u) << e.Message();
  }
}

// Describing needs only the channel input: the generator and its client are not involved, and
// nothing is written to the output.
TEST_F(BackendGeneratorTest, DescriberAnswersFromTheChannelCertificate) {
  struct Case {
    testsupport::KeyType key;
    KeySpec expected;
  };
  for (const Case& c : {Case{testsupport::KeyType::Rsa2048, KeySpec::Rsa2048}, Case{testsupport::KeyType::Rsa3072, KeySpec::Rsa3072},
                        Case{testsupport::KeyType::Rsa4096, KeySpec::Rsa4096}, Case{testsupport::KeyType::EcP256, KeySpec::Ec256},
                        Case{testsupport::KeyType::EcP384, KeySpec::Ec384}, Case{testsupport::KeyType::EcP521, KeySpec::Ec521}}) {
    SCOPED_TRACE(testsupport::ToString(c.key));
    testsupport::TempDir channel;
    // A new leaf is issued for each key type, so the certificate and the channel's key fields
    // describe the same key.
    const auto leaf = env().ca.IssueLeaf(c.key);
    Json input = testsupport::ChannelInput(env().fake, env().certificateId.ToString(), leaf, {leaf.der});
    input["Certificate"].erase("X509CertificateChainLeafToRootBytes");  // not needed to describe
    testsupport::WriteChannelInput(channel.Path(), input);
    // The added slash shows that the key id is returned exactly as given, not as a normalized
    // path.
    const std::string keyId = channel.Path().string() + "/";
    const auto output = DescribeKey::BackendKeyDescriber().Execute(DescribeKey::DescribeKeyCommandInputDto("1.0", keyId, std::nullopt));
    EXPECT_EQ(output.KeyId(), keyId);
    EXPECT_EQ(output.KeySpec(), c.expected);
    EXPECT_EQ(testsupport::ReadChannelOutputText(channel.Path()), "");
  }
  // A key that has no key spec is refused as such, not as an unreadable input.
  testsupport::TempDir channel;
  Json input = Input();
  // Only the field in the input is changed; the certificate stays as it was. The refusal names
  // 1024, so the size is taken from this field.
  input["Certificate"]["KeySizeInBits"] = 1024;
  testsupport::WriteChannelInput(channel.Path(), input);
  try {
    DescribeKey::BackendKeyDescriber().Execute(DescribeKey::DescribeKeyCommandInputDto("1.0", channel.Path().string(), std::nullopt));
    FAIL() << "no failure";
  } catch (const NotationException& e) {
    EXPECT_EQ(e.Message(), "Notation doesn't support RSA key size '1024'.");
  }
}

// A plain TEST, as the constructor checks need no signing service. Each failure must name the
// parameter that was null.
TEST(BackendSignatureGenerator, ChecksItsArguments) {
  try {
    BackendSignatureGenerator(nullptr, std::make_shared<platform::logging::NullLogger>());
    FAIL();
  } catch (const platform::ArgumentNullException& e) {
    EXPECT_EQ(e.ParamName(), "backendClient");
  }
  // Any client that is not null will do, as no request is sent. It has to be valid so that the
  // constructor gets as far as the check of the second argument.
  auto client = std::make_shared<Backend::CryptoProviderBackendClient>(std::make_shared<platform::http::HttpClient>());
  try {
    BackendSignatureGenerator(client, nullptr);
    FAIL();
  } catch (const platform::ArgumentNullException& e) {
    EXPECT_EQ(e.ParamName(), "log");
  }
}

}  // namespace
