/*
 * Pins down what the API operations send and how they treat each answer, using a local server that
 * records requests and replies with scripted responses. A test first enqueues an answer, then
 * makes the call, and then compares the recorded request or the result or exception. Three
 * operations stand for the rest: a GET with query parameters, a POST with a JSON body and a file
 * download. The recording server lives as long as the fixture, so its request list grows across
 * the cases of one test and checks look at the last entry or at the growth.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Guid.hpp"
#include "tests/service_api/ApiClientTestSupport.hpp"

namespace apiclient_test {
namespace {

using testsupport::ScriptedResponse;

// Parsed from upper case on purpose: kOrg below is the same id in lower case, so the path checks
// also prove that ids are written in lower case.
const platform::Guid kOrganizationId = platform::Guid::Parse("5B1C6A2E-3F4D-4E8A-9B0C-1D2E3F4A5B6C");
const platform::Guid kSigningRequestId = platform::Guid::Parse("0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9");
const std::string kOrg = "5b1c6a2e-3f4d-4e8a-9b0c-1d2e3f4a5b6c";

class TrevaskoApiClientOperationsTest : public ::testing::Test {
 protected:
  // A proxy set in the environment could take the calls away from the local server.
  void SetUp() override { env_.ClearProxies(); }
  httptest::ScopedEnv env_;
  RecordingServer server_;
};

// Each case states the whole wire form, so a change to a path, a parameter name, the escaping or
// the order of JSON fields shows up here.
TEST_F(TrevaskoApiClientOperationsTest, RequestsHaveTheWireFormOfTheirOperation) {
  struct Case {
    std::string name;
    std::function<void(RegisteredClients&)> call;
    ScriptedResponse answer;
    std::string method, path;
    std::optional<std::string> query;  // none: no "?" at all
    std::string accept;
    std::optional<std::string> contentType;
    std::string body;
  };
  const std::string lookupPath = "/api/v1/" + kOrg + "/Cryptoki/MySigningPolicies";
  // An absent parameter is left out, while an empty one is sent as "signingPolicySlug=". The POST
  // case shows that unset model fields are sent as null rather than dropped, and that
  // signatureAlgorithm starts as "Rsa".
  const std::vector<Case> cases = {
      {"lookup without parameters",
       [](auto& c) { c.Cryptoki()->MySigningPolicies(kOrganizationId, std::nullopt, std::nullopt, std::nullopt); },
       ScriptedResponse::Json(200, "{}"), "GET", lookupPath, std::nullopt, "application/json", std::nullopt, ""},
      {"lookup with a blank in the project slug",
       [](auto& c) { c.Cryptoki()->MySigningPolicies(kOrganizationId, "my project", std::nullopt, IncludeGpgKeys::Yes); },
       ScriptedResponse::Json(200, "{}"), "GET", lookupPath, "projectSlug=my%20project&includeGpgKeys=Yes",
       "application/json", std::nullopt, ""},
      {"lookup with an empty policy slug",
       [](auto& c) { c.Cryptoki()->MySigningPolicies(kOrganizationId, std::nullopt, "", std::nullopt); },
       ScriptedResponse::Json(200, "{}"), "GET", lookupPath, "signingPolicySlug=", "application/json", std::nullopt, ""},
      {"lookup with every parameter, reserved characters escaped",
       [](auto& c) {
         // Letters and ".", "-", "_" and "~" pass unescaped, while "/", "&", "=" and "?" become
         // %2F, %26, %3D and %3F. The two UTF-8 bytes of one letter are escaped one by one, giving
         // %C3%A4.
         c.Cryptoki()->MySigningPolicies(kOrganizationId, "p.r-o_j~", "a/b&c=d?\xC3\xA4",
                                         IncludeGpgKeys::YesWithDummyX509CertificateBytes);
       },
       ScriptedResponse::Json(200, "{}"), "GET", lookupPath,
       "projectSlug=p.r-o_j~&signingPolicySlug=a%2Fb%26c%3Dd%3F%C3%A4&includeGpgKeys=YesWithDummyX509CertificateBytes",
       "application/json", std::nullopt, ""},
      {"hash signing with a request from its constructor",
       [](auto& c) { c.SigningRequests()->SignHash(kOrganizationId, SigningRequestsSignHashApiModel{}); },
       ScriptedResponse::Json(201, "{}"), "POST", "/api/v1/" + kOrg + "/SigningRequests/SignHash", std::nullopt,
       "application/json", "application/json",
       R"({"description":null,"projectSlug":null,"signingPolicySlug":null,"signingPolicyId":null,)"
       R"("artifactConfigurationSlug":null,"artifactConfigurationId":null,"hashSigningData":{"hash":null,)"
       R"("signatureAlgorithm":"Rsa","rsaOptions":null,"ecdsaOptions":null,"mldsaOptions":null,"metadata":null}})"},
      {"certificate-chain download",
       [](auto& c) { c.SigningRequests()->GetX509CertificateChain(kOrganizationId, kSigningRequestId); },
       ScriptedResponse::Status(200, "bundle", "application/x-pkcs7-certificates"), "GET",
       "/api/v1/" + kOrg + "/SigningRequests/0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9/X509Certificate/Chain",
       std::nullopt, "application/x-pkcs7-certificates", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegisteredClients clients(Options(server_.ApiUrl()));
    // Requests from earlier cases are still in the list, so the count is taken before the call and
    // compared as a difference.
    const auto before = server_.Requests().size();
    server_.Enqueue(c.answer);
    ASSERT_NO_THROW(c.call(clients));
    const auto requests = server_.Requests();
    // Stops the case before back() is used if nothing arrived, and also catches a call that was
    // sent more than once.
    ASSERT_EQ(requests.size(), before + 1);
    const auto& r = requests.back();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.path, c.path);
    // Checked apart from the text, since a URL ending in a bare "?" has an empty query too.
    EXPECT_EQ(r.hasQuery, c.query.has_value());
    EXPECT_EQ(r.query, c.query.value_or(""));
    EXPECT_EQ(r.HeaderCount("Accept"), 1u);
    EXPECT_EQ(r.Header("Accept"), c.accept);
    // Calls without a body must not send a Content-Type at all, hence the count of 0 beside the
    // comparison of the value.
    EXPECT_EQ(r.HeaderCount("Content-Type"), c.contentType ? 1u : 0u);
    EXPECT_EQ(r.Header("Content-Type"), c.contentType.value_or(""));
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.Header("Authorization"), "Bearer options-token");
  }
}

// The options supply the defaults for both headers, and an open token scope overrides the token
// for calls made inside it. Without any token the header is left out, whereas an empty options
// token still sends one.
TEST_F(TrevaskoApiClientOperationsTest, AuthorizationAndUserAgentHeaders) {
  struct Case {
    std::string name;
    std::optional<std::string> optionsToken, userAgent, scopeToken;
    std::optional<std::string> expectedAuthorization;
    std::string expectedUserAgent;
  };
  const std::string defaultAgent = TrevaskoApiClientServiceCollectionExtensions::DefaultUserAgent();
  const std::vector<Case> cases = {
      {"no token, no user agent", std::nullopt, std::nullopt, std::nullopt, std::nullopt, defaultAgent},
      {"token and user agent from the options", "opt", "agent/1.2 (test)", std::nullopt, "Bearer opt", "agent/1.2 (test)"},
      {"the scope's token replaces the options' token", "opt", std::nullopt, "scoped", "Bearer scoped", defaultAgent},
      {"a scope token without an options token", std::nullopt, std::nullopt, "scoped", "Bearer scoped", defaultAgent},
      {"an empty options token is sent", "", std::nullopt, std::nullopt, "Bearer", defaultAgent},
  };
  EXPECT_EQ(defaultAgent, "Trevasko.Application.Clients.ApiClient " + std::string(BuildInfo::kVersion));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Token and user agent are taken from the options at registration, so each case needs its own
    // set of clients.
    RegisteredClients clients(Options(server_.ApiUrl(), c.optionsToken, c.userAgent));
    server_.Enqueue(ScriptedResponse::Json(200, "{}"));
    {
      // The scope has to be open while the call is made. The inner block closes it before the
      // checks and before the next case opens another.
      std::optional<TrevaskoApiClientBearerTokenSection> scope;
      if (c.scopeToken) scope.emplace(*c.scopeToken);
      clients.Cryptoki()->MySigningPolicies(kOrganizationId, std::nullopt, std::nullopt, std::nullopt);
    }
    // Taken by value so that it stays valid after this statement, whether or not Requests()
    // returns a temporary list.
    const auto r = server_.Requests().back();
    EXPECT_EQ(r.HeaderCount("Authorization"), c.expectedAuthorization ? 1u : 0u);
    // httplib trims the blank after "Bearer" of an empty token.
    EXPECT_EQ(r.Header("Authorization"), c.expectedAuthorization.value_or(""));
    // A count of 1 shows that a user agent from the options replaces the default one and is not
    // sent beside it.
    EXPECT_EQ(r.HeaderCount("User-Agent"), 1u);
    EXPECT_EQ(r.Header("User-Agent"), c.expectedUserAgent);
  }
}

TEST_F(TrevaskoApiClientOperationsTest, BaseUrlScopeSendsTheCallElsewhere) {
  // The registered base URL is never reachable; only the scope's URL is.
  RegisteredClients clients(Options("https://api.trevasko.example/api/"));
  std::string withSlash = server_.ApiUrl();
  // The server's URL ends in a slash, so cutting one character gives the second spelling. Both
  // must lead to the same path, with neither a doubled nor a missing slash.
  std::string withoutSlash = withSlash.substr(0, withSlash.size() - 1);
  for (const auto& scopeUrl : {withSlash, withoutSlash}) {
    SCOPED_TRACE(scopeUrl);
    server_.Enqueue(ScriptedResponse::Status(200, "x", "application/x-pkcs7-certificates"));
    // Declared inside the loop so that it is closed before the next pass, where a second open
    // scope would be refused.
    TrevaskoApiClientBaseUrlSection scope(scopeUrl);
    auto file = clients.SigningRequests()->GetX509CertificateChain(kOrganizationId, kSigningRequestId);
    EXPECT_EQ(server_.Requests().back().path,
              "/api/v1/" + kOrg + "/SigningRequests/" + kSigningRequestId.ToString() + "/X509Certificate/Chain");
  }
}

// What a test needs to know about one exception, in a form that can be listed in a table. Only
// failures that wrap another exception, such as a parse error, set hasInner.
struct Failure {
  std::string message;
  int status;
  std::optional<std::string> response;
  std::optional<std::string> problemTitle;  // present: TrevaskoApiClientException<ProblemDetails>
  bool hasInner = false;
};

// Runs the call and describes its TrevaskoApiClientException; fails the test for anything else.
std::optional<Failure> Catch(const std::function<void()>& call) {
  // Handlers are tried in order, so the one that can read Result comes first; the general one
  // fills in no problem title. An empty return value means that the call succeeded.
  try {
    call();
    return std::nullopt;
  } catch (const TrevaskoApiClientProblemDetailsException& e) {
    return Failure{e.what(), e.StatusCode(), e.Response(), e.Result().Title.value_or("<none>"), e.InnerException() != nullptr};
  } catch (const TrevaskoApiClientException& e) {
    return Failure{e.what(), e.StatusCode(), e.Response(), std::nullopt, e.InnerException() != nullptr};
  }
}

// The status is judged first and the body after it. A success status is specific to the operation:
// 200 is right for the lookup but unexpected for signing, which wants 201. For 400, 401, 403 and
// 404 the body is parsed as a problem document, and other codes give the "not expected" message
// with the raw body.
TEST_F(TrevaskoApiClientOperationsTest, StatusDispatch) {
  enum class Op { Lookup, SignHash, Chain };
  struct Case {
    std::string name;
    Op op;
    ScriptedResponse answer;
    std::optional<Failure> expected;  // none: success
  };
  const std::string problem = testsupport::ProblemDocument(404, "gone");
  // The full message adds the name of the type that was being read and a full stop, for example
  // "ProblemDetails.".
  const std::string deserialize = "Could not deserialize the response body string as Trevasko.Application.Clients.ApiClient.";
  auto unexpected = [](int status) {
    return "The HTTP status code of the response was not expected (" + std::to_string(status) + ").";
  };
  // An empty body and the literal null fail differently. Empty text cannot be parsed, so the
  // failure has an inner exception; null parses but holds no object, so it has its own message and
  // no inner one. The 500 with 70000 characters shows that the response text is not cut short.
  const std::vector<Case> cases = {
      {"lookup 200", Op::Lookup, ScriptedResponse::Json(200, R"({"signingPolicies":[]})"), std::nullopt},
      {"lookup 200 with the literal null", Op::Lookup, ScriptedResponse::Json(200, "null"),
       Failure{"Response was null which was not expected.", 200, "null", std::nullopt}},
      {"lookup 200 with an empty body", Op::Lookup, ScriptedResponse::Status(200),
       Failure{deserialize + "MySigningPoliciesGetApiModel.", 200, "", std::nullopt, true}},
      {"lookup 201", Op::Lookup, ScriptedResponse::Json(201, "{}"), Failure{unexpected(201), 201, "{}", std::nullopt}},
      {"sign 201", Op::SignHash, ScriptedResponse::Json(201, "{}"), std::nullopt},
      {"sign 200", Op::SignHash, ScriptedResponse::Json(200, R"({"a":1})"),
       Failure{unexpected(200), 200, R"({"a":1})", std::nullopt}},
      {"sign 201 with a null id", Op::SignHash, ScriptedResponse::Json(201, R"({"signingRequestId":null})"),
       Failure{deserialize + "SigningRequestsSignHashResultApiModel.", 201, R"({"signingRequestId":null})",
               std::nullopt, true}},
      {"404 with a problem document", Op::Lookup, ScriptedResponse::Problem(404, "gone"),
       Failure{"Not Found", 404, problem, "Not Found"}},
      {"404 with an empty body", Op::SignHash, ScriptedResponse::Status(404),
       Failure{deserialize + "ProblemDetails.", 404, "", std::nullopt, true}},
      {"404 with the literal null", Op::Chain, ScriptedResponse::Json(404, "null"),
       Failure{"Response was null which was not expected.", 404, "null", std::nullopt}},
      {"400", Op::SignHash, ScriptedResponse::Problem(400), Failure{"Bad Request", 400, testsupport::ProblemDocument(400), "Bad Request"}},
      {"401", Op::Lookup, ScriptedResponse::Problem(401), Failure{"Unauthorized", 401, testsupport::ProblemDocument(401), "Unauthorized"}},
      {"403", Op::Chain, ScriptedResponse::Problem(403), Failure{"Forbidden", 403, testsupport::ProblemDocument(403), "Forbidden"}},
      {"500 with its whole body", Op::Lookup, ScriptedResponse::Status(500, std::string(70000, 'e'), "text/plain"),
       Failure{unexpected(500), 500, std::string(70000, 'e'), std::nullopt}},
      {"chain 500", Op::Chain, ScriptedResponse::Problem(500), Failure{unexpected(500), 500, testsupport::ProblemDocument(500), std::nullopt}},
      {"chain 204", Op::Chain, ScriptedResponse::Status(204), Failure{unexpected(204), 204, "", std::nullopt}},
  };
  // One set of clients serves all cases, so a failure in one call must not disturb the next.
  RegisteredClients clients(Options(server_.ApiUrl()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = server_.Requests().size();
    server_.Enqueue(c.answer);
    // The results are dropped, since only success or the kind of failure counts here. References
    // to the case and the clients are fine because Catch runs the call before it returns.
    auto failure = Catch([&] {
      switch (c.op) {
        case Op::Lookup: clients.Cryptoki()->MySigningPolicies(kOrganizationId, std::nullopt, std::nullopt, std::nullopt); break;
        case Op::SignHash: clients.SigningRequests()->SignHash(kOrganizationId, {}); break;
        case Op::Chain: clients.SigningRequests()->GetX509CertificateChain(kOrganizationId, kSigningRequestId); break;
      }
    });
    // A retry would add more requests than the one expected, even if the final outcome looked
    // right.
    EXPECT_EQ(server_.Requests().size(), before + 1) << "sent once, never retried";
    // Must be an ASSERT, because the comparisons below read c.expected, which is empty for the
    // cases that should succeed.
    ASSERT_EQ(failure.has_value(), c.expected.has_value());
    if (!failure) continue;
    EXPECT_EQ(failure->message, c.expected->message);
    EXPECT_EQ(failure->status, c.expected->status);
    EXPECT_EQ(failure->response, c.expected->response);
    EXPECT_EQ(failure->problemTitle, c.expected->problemTitle);
    EXPECT_EQ(failure->hasInner, c.expected->hasInner);
  }
}

// Covers both result shapes: a parsed model with status and headers, and a file response whose
// body is read from a stream.
TEST_F(TrevaskoApiClientOperationsTest, ResultsCarryStatusHeadersAndBody) {
  RegisteredClients clients(Options(server_.ApiUrl()));
  server_.Enqueue(ScriptedResponse::Json(
      200, R"({"signingPolicies":[{"signingPolicySlug":"sp","projectSlug":"p","certificateType":"gpgkey"}]})")
                      .WithHeader("X-Request-Id", "r1"));
  auto lookup = clients.Cryptoki()->MySigningPolicies(kOrganizationId, "p", "sp", IncludeGpgKeys::No);
  EXPECT_EQ(lookup.StatusCode(), 200);
  ASSERT_EQ(lookup.Result().SigningPolicies->size(), 1u);
  // The service sent "gpgkey" in lower case, so the enum value is matched without regard to case.
  EXPECT_EQ(lookup.Result().SigningPolicies->front().CertificateType, CertificateType::GpgKey);
  auto header = std::find_if(lookup.Headers().begin(), lookup.Headers().end(),
                             [](const auto& h) { return h.first == "X-Request-Id"; });
  ASSERT_NE(header, lookup.Headers().end());
  // Header values are kept as a list per name, so even a single value is compared as a list of
  // one.
  EXPECT_EQ(header->second, std::vector<std::string>{"r1"});

  // Both codes are a success for a download; 206 differs only in that IsPartial() is true.
  for (int status : {200, 206}) {
    // The length is given because the data contains a zero byte, at which a plain C string would
    // end after two bytes.
    server_.Enqueue(ScriptedResponse::Status(status, std::string("\x30\x82\x00\x01", 4), "application/x-pkcs7-certificates"));
    auto file = clients.SigningRequests()->GetX509CertificateChain(kOrganizationId, kSigningRequestId);
    EXPECT_EQ(file.StatusCode(), status);
    EXPECT_EQ(file.IsPartial(), status == 206);
    std::string body(std::istreambuf_iterator<char>(file.Stream()), {});
    EXPECT_EQ(body, std::string("\x30\x82\x00\x01", 4));
    // The body must be read before this point, as Stream() throws once the response is disposed.
    file.Dispose();
    EXPECT_THROW(file.Stream(), platform::ObjectDisposedException);
  }
}

TEST_F(TrevaskoApiClientOperationsTest, ProblemFailureCarriesTheDataEntries) {
  RegisteredClients clients(Options(server_.ApiUrl()));
  // Has no title, and the members "code" and "more" are not fields of ProblemDetails, so they must
  // survive as additional properties.
  const std::string document = R"({"type":"t","status":404,"code":"E1","more":{"a":[1]}})";
  server_.Enqueue(ScriptedResponse::Status(404, document, "application/problem+json"));
  try {
    clients.SigningRequests()->SignHash(kOrganizationId, {});
    FAIL();
  } catch (const TrevaskoApiClientProblemDetailsException& e) {
    EXPECT_EQ(e.Result().Type, "t");
    // Guards the index below. The order of the document is kept, so "code" comes before "more".
    ASSERT_EQ(e.Result().AdditionalProperties.size(), 2u);
    EXPECT_EQ(e.Result().AdditionalProperties[0].first, "code");
    const auto& data = e.Data();
    EXPECT_EQ(*data.Find("HttpStatusCode")->As<std::int64_t>(), 404);
    // The response entry holds the text exactly as received, while the Result entry below is
    // written anew from the parsed problem.
    EXPECT_EQ(*data.Find("HttpResponse")->As<std::string>(), document);
    const auto& headers = *data.Find("HttpHeaders")->As<platform::HeaderMap>();
    auto contentType = std::find_if(headers.begin(), headers.end(), [](const auto& h) { return h.first == "Content-Type"; });
    ASSERT_NE(contentType, headers.end());
    EXPECT_EQ(contentType->second, std::vector<std::string>{"application/problem+json"});
    // Known fields come first in a fixed order, with null for those the document lacked, and the
    // additional ones follow with their nested values intact.
    EXPECT_EQ(platform::json::Serialize(*data.Find("Result")->As<platform::json::Value>(), platform::json::Layout::Compact),
              R"({"type":"t","title":null,"status":404,"detail":null,"instance":null,"code":"E1","more":{"a":[1]}})");
  }
}

}  // namespace
}  // namespace apiclient_test
