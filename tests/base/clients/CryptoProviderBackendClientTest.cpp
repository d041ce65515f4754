/*
 * Exercises the signing client against a fake sign service, checking both the requests it sends
 * and the way answers and failures come back to the caller. A test queues scripted answers or sets
 * a fallback, calls SignHash, and then looks at the signature, the recorded requests or the
 * exception. One fixture builds the client by hand over a bare HTTP client, so a single answer
 * decides the outcome; the derived fixture resolves it from a service collection, which adds the
 * User-Agent, retries, timeouts and log lines. Both share one environment per suite, so recorded
 * requests and the fallback have to be reset between tests.
 */
#include "base/clients/Backend/CryptoProviderBackendClient.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <mutex>
#include <typeinfo>

#include "base/clients/Backend/ServiceCollectionExtensions.hpp"
#include "base/clients/ClientExceptions.hpp"
#include "base/configuration/Utilities/EnvironmentUtility.hpp"
#include "platform/Base64.hpp"
#include "platform/Exception.hpp"
#include "platform/http/HttpClientFactory.hpp"
#include "service_api/ProblemDetails.hpp"
#include "tests/support/FakeSignService.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestCa.hpp"
#include "tests/base/clients/BackendTestSupport.hpp"

namespace {

using backend_test::RecordingLoggerFactory;
using backend_test::SignServiceEnvironment;
using namespace Trevasko::CryptoProviders::BaseLibrary::Clients;
using namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Backend;
using Trevasko::CryptoProviders::BaseLibrary::Configuration::CryptoProviderOptions;
using testsupport::ScriptedResponse;

// The environment must exist before an instance is constructed, because the reference members are
// bound by dereferencing it. GoogleTest runs the suite set-up first, which keeps that order. The
// derived fixture inherits the same static pointer and set-up, so its suite gets a fresh
// environment after this one's has been released.
class BackendClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { environment_ = std::make_unique<SignServiceEnvironment>(); }
  static void TearDownTestSuite() { environment_.reset(); }
  // The fake outlives a single test, so state left behind would leak into the next one. The
  // transport failure test, for example, leaves a fallback that drops every answer; clearing it
  // here lets later tests get real signatures again.
  void SetUp() override {
    fake_.ClearRequests();
    fake_.SetFallback(std::nullopt);
  }

  // An empty URL selects the shared fake. The password is an optional instead, so that an
  // explicitly empty password stays different from one that was not given.
  SignServiceConnectionInfo Connection(std::string url = {}, std::optional<std::string> password = {}) const {
    return SignServiceConnectionInfo(url.empty() ? fake_.ApiUrl() : url, fake_.Username(), password.value_or(fake_.Password()));
  }
  // Makes a new HTTP client on each call and bypasses the service registration, so no resilience
  // pipeline repeats a call that was answered with an error status.
  static CryptoProviderBackendClient PlainClient() { return CryptoProviderBackendClient(std::make_shared<platform::http::HttpClient>()); }
  // The hash is SHA-256 whatever algorithm a test names in its call. Keeping the payload itself as
  // well lets a test verify the returned signature from the original bytes.
  std::vector<std::uint8_t> Digest() const { return testsupport::Hash(testsupport::HashAlgorithm::Sha256, payload_); }
  BackendSignature SignWithPlainClient() {
    return PlainClient().SignHash(Connection(), certificateId_, Digest(), SignServiceSignatureAlgorithm::RsaPss,
                                  SignServiceHashAlgorithm::Sha256);
  }

  static inline std::unique_ptr<SignServiceEnvironment> environment_;
  // These references point into the suite's environment and own nothing, so they are valid only
  // until the suite tear-down resets it.
  testsupport::TestCa& ca_ = environment_->ca;
  testsupport::FakeSignService& fake_ = environment_->fake;
  const testsupport::Certificate& leaf_ = environment_->leaf;
  const platform::Guid& certificateId_ = environment_->certificateId;
  std::vector<std::uint8_t> payload_{'p', 'a', 'y', 'l', 'o', 'a', 'd'};
};

TEST_F(BackendClientTest, SignsTheDigestWithTheMultipartFormAndBasicCredentials) {
  const BackendSignature signature = SignWithPlainClient();
  EXPECT_TRUE(testsupport::VerifyPayload(leaf_.der, payload_, signature.Signature(), testsupport::HashAlgorithm::Sha256));

  const auto requests = fake_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.rejection, "");
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/sign-service/sign/hash");
  EXPECT_FALSE(request.hasQuery);
  EXPECT_EQ(request.Header("Accept"), "application/json");
  // Basic credentials are the user name, a colon and the password, encoded together as one Base64
  // text. Spelling out the bytes keeps the expectation independent of the accessors that feed the
  // connection.
  EXPECT_EQ(request.Header("Authorization"), "Basic " + testsupport::Base64Encode(testsupport::Bytes{
                                                            's', 'i', 'g', 'n', '-', 'u', 's', 'e', 'r', ':', 's', 'i', 'g', 'n',
                                                            '-', 'p', 'a', 's', 's', 'w', 'o', 'r', 'd'}));
  // A vector rather than a map, because the parts are compared by index and their order is
  // therefore part of the expectation. SignHash is given no user or account, and both go out as
  // zero GUIDs. The Payload part carries the Base64 text of the digest, not of the original bytes.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"UserId", "00000000-0000-0000-0000-000000000000"},
      {"AccountId", "00000000-0000-0000-0000-000000000000"},
      {"CertificateId", certificateId_.ToString()},
      {"Payload", platform::Base64Encode(Digest())},
      {"SignatureAlgorithm", "RsaPss"},
      {"RsaHashAlgorithm", "2.16.840.1.101.3.4.2.1"},
  };
  // Has to be fatal: the loop below indexes the received form by the expected count and would read
  // past the end of a shorter one.
  ASSERT_EQ(request.form.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(request.form[i].name, expected[i].first);
    EXPECT_EQ(request.form[i].value, expected[i].second);
    EXPECT_EQ(request.form[i].filename, "");
    EXPECT_TRUE(testsupport::EqualsIgnoreCase(request.form[i].contentType, "text/plain; charset=utf-8"))
        << request.form[i].contentType;
  }
}

// Checks how the last part of the form depends on the two algorithm arguments. Without a hash
// algorithm the part is left out and the form has five parts. With one, HashMldsa names the part
// MldsaHashAlgorithm, while the other signature algorithms listed with a hash, PureMldsa included,
// use RsaHashAlgorithm. The value is the dotted OID, so Sha384 becomes 2.16.840.1.101.3.4.2.2.
TEST_F(BackendClientTest, FormPartsFollowTheAlgorithms) {
  struct Case {
    SignServiceSignatureAlgorithm signatureAlgorithm;
    std::optional<SignServiceHashAlgorithm> hashAlgorithm;
    std::string signatureText;
    // Name and value of the optional sixth part; empty means that the form must end after
    // SignatureAlgorithm.
    std::optional<std::pair<std::string, std::string>> sixth;
  };
  const std::vector<Case> cases = {
      {SignServiceSignatureAlgorithm::RsaPss, std::nullopt, "RsaPss", std::nullopt},
      {SignServiceSignatureAlgorithm::Ecdsa, std::nullopt, "Ecdsa", std::nullopt},
      {SignServiceSignatureAlgorithm::RsaPss, SignServiceHashAlgorithm::Sha384, "RsaPss",
       std::pair<std::string, std::string>{"RsaHashAlgorithm", "2.16.840.1.101.3.4.2.2"}},
      {SignServiceSignatureAlgorithm::RsaPkcs1, SignServiceHashAlgorithm::Sha512, "RsaPkcs1",
       std::pair<std::string, std::string>{"RsaHashAlgorithm", "2.16.840.1.101.3.4.2.3"}},
      {SignServiceSignatureAlgorithm::HashMldsa, SignServiceHashAlgorithm::Sha256, "HashMldsa",
       std::pair<std::string, std::string>{"MldsaHashAlgorithm", "2.16.840.1.101.3.4.2.1"}},
      {SignServiceSignatureAlgorithm::PureMldsa, SignServiceHashAlgorithm::Sha1, "PureMldsa",
       std::pair<std::string, std::string>{"RsaHashAlgorithm", "1.3.14.3.2.26"}},
      {SignServiceSignatureAlgorithm::RsaPss, SignServiceHashAlgorithm::Md5, "RsaPss",
       std::pair<std::string, std::string>{"RsaHashAlgorithm", "1.2.840.113549.2.5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signatureText);
    // Each pass expects exactly one recorded request, so those of the previous pass have to go
    // first; otherwise the second case would already see two.
    fake_.ClearRequests();
    try {
      PlainClient().SignHash(Connection(), certificateId_, Digest(), c.signatureAlgorithm, c.hashAlgorithm);
    } catch (const CryptoProviderClientResponseException&) {
      // The fake refuses what the plugin never sends; the form is what counts here.
    }
    const auto requests = fake_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& form = requests[0].form;
    // Fatal, because the checks below read index 4 and, when a hash was given, index 5.
    ASSERT_EQ(form.size(), c.sixth ? 6u : 5u);
    EXPECT_EQ(form[4].name, "SignatureAlgorithm");
    EXPECT_EQ(form[4].value, c.signatureText);
    if (c.sixth) {
      EXPECT_EQ(form[5].name, c.sixth->first);
      EXPECT_EQ(form[5].value, c.sixth->second);
    }
  }
  // The cast makes an enum value that has no OID; the conversion must throw instead of returning
  // some text for it.
  EXPECT_THROW(ToOidString(static_cast<SignServiceHashAlgorithm>(9)), platform::ArgumentOutOfRangeException);
}

// Builds request messages without sending them, so the example hosts are not contacted.
TEST_F(BackendClientTest, RequestAddressAndCredentials) {
  struct Case {
    std::string url;
    std::string path;
    std::optional<CryptoProviderBackendClient::Query> query;
    std::string expected;
  };
  // The rows pin down how base address and path are joined: slashes at the seam collapse to one,
  // so "base/" and "//sign/hash" give "base/sign/hash". A query that is present but empty adds no
  // question mark. Names and values are percent-encoded, turning "a b" into "a%20b" and "c&d" into
  // "c%26d", while "~" and "." stay as they are.
  const std::vector<Case> cases = {
      {"https://sign.example/base", "sign/hash", std::nullopt, "https://sign.example/base/sign/hash"},
      {"https://sign.example/base/", "sign/hash", std::nullopt, "https://sign.example/base/sign/hash"},
      {"https://sign.example/base/", "//sign/hash", std::nullopt, "https://sign.example/base/sign/hash"},
      {"https://sign.example", "sign/hash", CryptoProviderBackendClient::Query{}, "https://sign.example/sign/hash"},
      {"https://sign.example", "x", CryptoProviderBackendClient::Query{{"a b", "c&d"}, {"e", "~f."}},
       "https://sign.example/x?a%20b=c%26d&e=~f."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + c.path);
    const auto request = CryptoProviderBackendClient::CreateRequestMessage(SignServiceConnectionInfo(c.url, "u", ""),
                                                                           platform::http::HttpMethod::Post(), c.path, c.query);
    ASSERT_TRUE(request->RequestUri());
    EXPECT_EQ(request->RequestUri()->ToString(), c.expected);
    EXPECT_EQ(request->Method(), platform::http::HttpMethod::Post());
    EXPECT_EQ(request->Headers().GetValue("Authorization"), "Basic dTo=");  // "u:"
    EXPECT_EQ(request->Headers().GetValue("Accept"), "application/json");
  }
  // The address is parsed while the message is being built, so a malformed one surfaces as a
  // format exception before any transport is involved.
  EXPECT_THROW(CryptoProviderBackendClient::CreateRequestMessage(SignServiceConnectionInfo("not a url", "u", "p"),
                                                                 platform::http::HttpMethod::Post(), "sign/hash", std::nullopt),
               platform::UriFormatException);
}

// Runs one scripted answer per row through the client and checks which way it leaves SignHash. The
// catch clause that is reached must agree with the row's kind, so a right message on a wrong
// exception type still fails.
TEST_F(BackendClientTest, AnswersOtherThanASignature) {
  // Success means a normal return. The others map to the catch clauses below: Problem to the
  // problem details exception, Response to the plain response exception, NullGuard to the null
  // argument, Format to the format exception and Assert to the invalid operation.
  enum class Kind { Problem, Response, NullGuard, Format, Assert, Success };
  struct Case {
    const char* name;
    ScriptedResponse response;
    Kind kind;
    // Normally a prefix of the message. For Format it is the complete message, and for Response
    // the check may append the start of the status text.
    std::string messageStart;
    std::function<void(const Trevasko::Application::Clients::ApiClient::ProblemDetails&)> checkProblem = {};
  };
  const std::string notProblem = "Response was not a 'problem details'-object represented with JSON.";
  const std::string isNull = "Response was null which was not expected.";
  // Of the statuses listed, only 200 is read as a signature; 201 and 204 count as failures even
  // though they are in the 2xx range. In a failure, a JSON object is accepted as problem details
  // even with none of the standard members, but a standard member of the wrong type, such as a
  // textual status, is not. JSON null has its own message in both paths. The member name is
  // case-sensitive: "signature" leaves Signature null.
  const std::vector<Case> cases = {
      {"401 with problem", ScriptedResponse::Problem(401, "bad credentials"), Kind::Problem, "Unauthorized (StatusCode=401, Headers=[",
       [](const auto& p) {
         EXPECT_EQ(p.Status, 401);
         EXPECT_EQ(p.Detail, "bad credentials");
       }},
      {"403 with problem", ScriptedResponse::Problem(403), Kind::Problem, "Forbidden (StatusCode=403"},
      {"500 with problem", ScriptedResponse::Problem(500), Kind::Problem, "InternalServerError (StatusCode=500"},
      {"400 object without the five members", ScriptedResponse::Json(400, R"({"a":1,"b":{"c":[true]}})"), Kind::Problem,
       "BadRequest (StatusCode=400",
       [](const auto& p) {
         // Members outside the five standard ones are kept as additional properties in the order
         // of the JSON text, so "a" comes before "b".
         EXPECT_FALSE(p.Type || p.Title || p.Status || p.Detail || p.Instance);
         ASSERT_EQ(p.AdditionalProperties.size(), 2u);
         EXPECT_EQ(p.AdditionalProperties[0].first, "a");
         EXPECT_EQ(p.AdditionalProperties[1].first, "b");
       }},
      {"201 with a signature is an error", ScriptedResponse::Json(201, R"({"Signature":"AQID"})"), Kind::Problem,
       "Created (StatusCode=201"},
      {"204 without body", ScriptedResponse::Status(204), Kind::Response, notProblem},
      {"502 HTML page", ScriptedResponse::Status(502, "<html>bad gateway</html>", "text/html"), Kind::Response, notProblem},
      {"400 array", ScriptedResponse::Json(400, "[]"), Kind::Response, notProblem},
      {"400 status as text", ScriptedResponse::Json(400, R"({"status":"400"})"), Kind::Response, notProblem},
      {"400 null", ScriptedResponse::Json(400, "null"), Kind::Response, isNull},
      {"299 has no standard name", ScriptedResponse::Problem(299), Kind::Assert, "AssertNotNull"},
      {"200 not JSON", ScriptedResponse::Status(200, "signature", "text/plain"), Kind::Response, "Response could not be parsed: "},
      {"200 array", ScriptedResponse::Json(200, "[1]"), Kind::Response, "Response could not be parsed: "},
      {"200 signature a number", ScriptedResponse::Json(200, R"({"Signature":1})"), Kind::Response, "Response could not be parsed: "},
      {"200 null", ScriptedResponse::Json(200, "null"), Kind::Response, isNull},
      {"200 member in lower case", ScriptedResponse::Json(200, R"({"signature":"AQID"})"), Kind::NullGuard,
       "[NullGuard] Signature is null."},
      {"200 signature not Base64", ScriptedResponse::Json(200, R"({"Signature":"AQI"})"), Kind::Format, platform::kBase64FormatMessage},
      {"200 with more members", ScriptedResponse::Json(200, R"({"Other":{},"Signature":"AQID","More":null})"), Kind::Success, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One queued answer serves the one call below. The plain client does not repeat a call after
    // an error status, so no answer is left over to shift the following rows.
    fake_.Enqueue(c.response);
    try {
      const BackendSignature signature = SignWithPlainClient();
      ASSERT_EQ(c.kind, Kind::Success);
      // "AQID" is the Base64 text of the bytes 1, 2, 3. The extra members around it in the success
      // row must be ignored.
      EXPECT_EQ(signature.Signature(), (std::vector<std::uint8_t>{1, 2, 3}));
    } catch (const CryptoProviderClientProblemDetailsException& e) {
      ASSERT_EQ(c.kind, Kind::Problem) << e.Message();
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      EXPECT_EQ(e.Message().rfind(c.messageStart, 0), 0u) << e.Message();
      // Together with the prefix and the closing bracket this fixes the message layout: status
      // name, StatusCode, Headers in square brackets, then ProblemDetails in braces.
      EXPECT_NE(e.Message().find("], ProblemDetails={"), std::string::npos) << e.Message();
      EXPECT_EQ(e.Message().back(), ')');
      EXPECT_EQ(e.StatusCode(), c.response.status);
      ASSERT_TRUE(e.ProblemDetails());
      if (c.checkProblem) c.checkProblem(*e.ProblemDetails());
    } catch (const CryptoProviderClientResponseException& e) {
      ASSERT_EQ(c.kind, Kind::Response) << e.Message();
      // The parse message ends in ": " and continues with details that vary, so only its prefix is
      // compared. The fixed sentences end in a full stop and must be followed directly by "
      // (StatusCode=".
      EXPECT_EQ(e.Message().rfind(c.messageStart + (c.messageStart.back() == ' ' ? "" : " (StatusCode="), 0), 0u) << e.Message();
      EXPECT_EQ(e.StatusCode(), c.response.status);
      // typeid on a reference gives the dynamic type, so a subclass caught by this clause would
      // fail here.
      EXPECT_EQ(typeid(e), typeid(CryptoProviderClientResponseException));
    } catch (const platform::ArgumentNullException& e) {
      ASSERT_EQ(c.kind, Kind::NullGuard) << e.Message();
      EXPECT_EQ(e.Message().rfind(c.messageStart, 0), 0u) << e.Message();
    } catch (const platform::FormatException& e) {
      ASSERT_EQ(c.kind, Kind::Format) << e.Message();
      EXPECT_EQ(e.Message(), c.messageStart);
    } catch (const platform::InvalidOperationException& e) {
      ASSERT_EQ(c.kind, Kind::Assert) << e.Message();
      EXPECT_EQ(e.Message().rfind(c.messageStart, 0), 0u) << e.Message();
    }
  }
}

TEST_F(BackendClientTest, ResponseHeadersThenContentHeadersInTheFailure) {
  fake_.Enqueue(ScriptedResponse::Problem(404).WithHeader("X-Request-Id", "r-1"));
  try {
    SignWithPlainClient();
    FAIL() << "no failure";
  } catch (const CryptoProviderClientProblemDetailsException& e) {
    const auto& headers = e.GetHeaders();
    // Gives the index as a signed number so that -1 can mean absent. Both results are asserted to
    // be non-negative before they are compared, since a missing X-Request-Id would otherwise pass
    // the "less than" check.
    auto position = [&](const std::string& name) {
      for (std::size_t i = 0; i < headers.size(); ++i)
        if (headers[i].first == name) return static_cast<int>(i);
      return -1;
    };
    ASSERT_GE(position("X-Request-Id"), 0) << e.Message();
    ASSERT_GE(position("Content-Type"), 0) << e.Message();
    EXPECT_LT(position("X-Request-Id"), position("Content-Type"));
    EXPECT_NE(e.Message().find("X-Request-Id=r-1"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("Content-Type=application/problem+json"), std::string::npos) << e.Message();
  }
}

TEST_F(BackendClientTest, TransportFailuresBecomeClientFailures) {
  // A server whose certificate comes from a CA that is not trusted.
  testsupport::TestCa otherCa("Untrusted Root");
  testsupport::FakeSignService untrusted(otherCa);
  const auto id = platform::Guid::ParseExact(untrusted.AddCertificate(leaf_.key));
  // Every answer dropped: a reused connection that breaks is retried once by the transport.
  fake_.SetFallback(ScriptedResponse::Drop());
  struct Case {
    const char* name;
    std::string url;
    platform::Guid id;
  };
  for (const Case& c : {Case{"untrusted server certificate", untrusted.ApiUrl(), id}, Case{"dropped connection", fake_.ApiUrl(), certificateId_}}) {
    SCOPED_TRACE(c.name);
    try {
      PlainClient().SignHash(Connection(c.url), c.id, Digest(), SignServiceSignatureAlgorithm::RsaPss, std::nullopt);
      ADD_FAILURE() << "no failure";
    } catch (const CryptoProviderClientException& e) {
      // The exact base type is required: no response arrived, so an exception class that describes
      // a response would be wrong.
      EXPECT_EQ(typeid(e), typeid(CryptoProviderClientException));
      // The cast gives null when the inner exception is of another type, and the fatal check stops
      // before its message is read. The outer message must equal the inner one, so the transport's
      // own text reaches the caller.
      const auto* inner = dynamic_cast<const platform::HttpRequestException*>(platform::PeekException(e.InnerException()));
      ASSERT_TRUE(inner);
      EXPECT_EQ(e.Message(), inner->Message());
    }
  }
  // The server certificate is refused during the TLS handshake, before any request, and with it
  // the credentials, could be sent.
  EXPECT_TRUE(untrusted.Requests().empty());
}

// The client as the program registers it: User-Agent, resilience pipeline and its log lines.
class RegisteredBackendClientTest : public BackendClientTest {
 protected:
  // Builds a fresh container for each call. The first argument limits the whole operation
  // including retries, the second a single attempt. The provider is stored in the fixture, so a
  // second call replaces the first one's provider; a test that loops should drop its earlier
  // client first.
  std::shared_ptr<ICryptoProviderBackendClient> Resolve(double totalTimeoutSeconds, double attemptTimeoutSeconds) {
    auto options = std::make_shared<CryptoProviderOptions>();
    options->SetServiceUnavailableTimeoutInSeconds(totalTimeoutSeconds);
    options->SetHttpRequestTimeoutInSeconds(attemptTimeoutSeconds);
    platform::ServiceCollection services;
    // The factory hands out the fixture's own recorder, which is how log lines written inside the
    // client become visible to the test.
    services.AddSingleton<platform::logging::ILoggerFactory>([this](platform::ServiceProvider&) { return loggers_; });
    ServiceCollectionExtensions::AddCryptoProviderBackendClient(services, UserAgentInformation("notation-trevasko", "1.2.3.4", {{}}),
                                                                options);
    provider_ = services.BuildServiceProvider();
    return provider_->GetRequiredService<ICryptoProviderBackendClient>();
  }
  std::vector<std::string> Texts(const std::string& category) const {
    std::vector<std::string> texts;
    for (const auto& line : loggers_->Lines())
      if (line.category == category) texts.push_back(line.text);
    return texts;
  }
  // Looks for the password both in plain text and inside an encoded Basic value. Base64 turns
  // three bytes into four characters, so the nine bytes before the colon fill the first twelve
  // characters whatever password follows. The tenth byte shares its group with the password, hence
  // the cut at twelve.
  void ExpectNoSecretInAnyLine() const {
    const std::string basic = testsupport::Base64Encode(testsupport::Bytes{'s', 'i', 'g', 'n', '-', 'u', 's', 'e', 'r', ':'});
    for (const auto& line : loggers_->Lines()) {
      EXPECT_EQ(line.text.find(fake_.Password()), std::string::npos) << line.text;
      EXPECT_EQ(line.text.find(basic.substr(0, 12)), std::string::npos) << line.text;
    }
  }

  std::shared_ptr<RecordingLoggerFactory> loggers_ = std::make_shared<RecordingLoggerFactory>();
  // Declared after the recorder, so it is destroyed first and the recorder is still there while
  // the provider shuts down.
  std::unique_ptr<platform::ServiceProvider> provider_;
};

TEST_F(RegisteredBackendClientTest, SendsTheUserAgentAndRetriesUnavailableAnswers) {
  auto client = Resolve(60, 30);
  // Two unavailable answers are queued; the third attempt finds the queue empty and gets a real
  // signature. That accounts for the three requests expected below.
  fake_.Enqueue(ScriptedResponse::Problem(503));
  fake_.Enqueue(ScriptedResponse::Problem(503));
  const BackendSignature signature =
      client->SignHash(Connection(), certificateId_, Digest(), SignServiceSignatureAlgorithm::RsaPss, SignServiceHashAlgorithm::Sha256);
  EXPECT_TRUE(testsupport::VerifyPayload(leaf_.der, payload_, signature.Signature(), testsupport::HashAlgorithm::Sha256));

  const auto requests = fake_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.Header("User-Agent"),
              "notation-trevasko/1.2.3.4 (" + Trevasko::CryptoProviders::BaseLibrary::Utilities::EnvironmentUtility::GetOSVersion() + ")");
    // A repeated attempt must carry the credentials once, not add a second header to the first,
    // and must send the complete form again.
    EXPECT_EQ(request.HeaderCount("Authorization"), 1u);
    EXPECT_EQ(request.form.size(), 6u);
  }
  const auto retries = Texts(CryptoProviderBackendClient::kLoggerCategory);
  int retryLines = 0;
  for (const auto& text : retries)
    if (text.find("failed (ServiceUnavailable), will retry after") != std::string::npos) ++retryLines;
  // One line for each 503; the successful third attempt is not followed by a retry.
  EXPECT_EQ(retryLines, 2);
  ExpectNoSecretInAnyLine();
}

// A single 401 is queued, so a retry would reach the fake's normal answer: the expected exception
// would be missing and a second request would be recorded.
TEST_F(RegisteredBackendClientTest, ErrorStatusesAreNotRetried) {
  auto client = Resolve(60, 30);
  fake_.Enqueue(ScriptedResponse::Problem(401));
  EXPECT_THROW(client->SignHash(Connection(), certificateId_, Digest(), SignServiceSignatureAlgorithm::RsaPss, std::nullopt),
               CryptoProviderClientProblemDetailsException);
  EXPECT_EQ(fake_.Requests().size(), 1u);
}

// When the total time runs out, the timeout exception must reach the caller without being wrapped
// in a client exception, carrying the last HTTP status in its data.
TEST_F(RegisteredBackendClientTest, TotalTimeoutPassesUnchangedWithTheLastStatus) {
  struct Case {
    const char* name;
    ScriptedResponse fallback;
    // Empty when no answer arrived before the limit.
    std::optional<std::int64_t> lastStatus;
  };
  // With 429 the client keeps retrying until the limit of 1.5 seconds is reached. In the second
  // case the answer is held back for 5 seconds, longer than the total limit but well below the 30
  // seconds allowed per attempt, so it is the total limit that ends the call.
  for (const Case& c : {Case{"throttled", ScriptedResponse::Problem(429), 429},
                        Case{"no answer in time", ScriptedResponse::Real().After(std::chrono::milliseconds(5000)), std::nullopt}}) {
    SCOPED_TRACE(c.name);
    auto client = Resolve(1.5, 30);
    // A fallback rather than a queued answer, because the number of attempts that fit into the
    // time limit is not fixed.
    fake_.SetFallback(c.fallback);
    try {
      client->SignHash(Connection(), certificateId_, Digest(), SignServiceSignatureAlgorithm::RsaPss, std::nullopt);
      ADD_FAILURE() << "no failure";
    } catch (const platform::TimeoutRejectedException& e) {
      const platform::DataValue* entry = e.Data().Find("LastHttpStatusCode");
      ASSERT_TRUE(entry);
      if (c.lastStatus) {
        ASSERT_TRUE(entry->As<std::int64_t>());
        EXPECT_EQ(*entry->As<std::int64_t>(), *c.lastStatus);
      } else {
        // The entry is present even without a status, so callers can tell "no answer" by an empty
        // value instead of a missing key.
        EXPECT_TRUE(entry->IsEmpty());
      }
    }
    fake_.SetFallback(std::nullopt);
  }
  // The recorder is shared by both passes, so this one check covers the lines of both clients.
  ExpectNoSecretInAnyLine();
}

}  // namespace
