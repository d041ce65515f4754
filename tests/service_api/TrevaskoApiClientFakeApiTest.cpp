/*
 * Runs the registered clients against a fake service over HTTPS, from policy lookup through hash
 * signing to the download of the certificate chain. The fixture makes a test CA, issues a leaf
 * certificate from it and registers a signing policy whose chain the download must return. One
 * test follows the successful path and checks how many connections it took; the other checks that
 * refusals by the service reach the caller as typed problem exceptions.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "tests/service_api/ApiClientTestSupport.hpp"
#include "tests/support/FakeTrevaskoApi.hpp"
#include "tests/support/TempDir.hpp"

// The API clients against the fake service over real HTTPS, trusted through the test CA.
namespace apiclient_test {
namespace {

// Member order matters here: leaf_ and api_ are both initialised from ca_, so ca_ has to be
// declared before them.
class TrevaskoApiClientFakeApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test CA is in no system store, so the TLS handshake succeeds only if the bundle is in
    // place before a client connects. Proxies are cleared so that calls to the local service are
    // not sent through one.
    env_.ClearProxies().Set("SSL_CERT_DIR", std::nullopt).Set("SSL_CERT_FILE", ca_.WriteCaBundle(dir_ / "ca.pem").string());
    // The chain is given as leaf, intermediate, root. The download test builds its expected bundle
    // in the same order and compares bytes, so the two lists have to change together.
    api_.AddSigningPolicy(testsupport::ApiSigningPolicy::For("my-project", "my-policy", leaf_,
                                                             {leaf_.der, ca_.Intermediate().der, ca_.Root().der}));
  }

  platform::Guid Organization() const { return platform::Guid::Parse(api_.OrganizationId()); }

  // Project and policy slugs must match the policy added in SetUp. HashSigningData is used without
  // being assigned, because a newly built model already holds one.
  static SigningRequestsSignHashApiModel SignHashRequest() {
    SigningRequestsSignHashApiModel model;
    model.ProjectSlug = "my-project";
    model.SigningPolicySlug = "my-policy";
    model.HashSigningData->Hash = testsupport::Hash(testsupport::HashAlgorithm::Sha256, {1, 2, 3});
    SigningRequestsSignMetadataSourceProcessApiModel process;
    process.OperatingSystem = SigningRequestsSignMetadataSourceProcessOperatingSystemApiModel{"Linux", "6.1", "X64"};
    process.CommandLine = "notation sign";
    process.User = "builder";
    model.HashSigningData->Metadata = SigningRequestsSignMetadataApiModel{process};
    return model;
  }

  httptest::ScopedEnv env_;
  testsupport::TempDir dir_;
  testsupport::TestCa ca_;
  testsupport::Certificate leaf_ = ca_.IssueLeaf(testsupport::KeyType::EcP256);
  testsupport::FakeTrevaskoApi api_{ca_};
};

// The lookup goes through the Cryptoki client and the other two calls through the SigningRequests
// client, yet all three must use the same connection.
TEST_F(TrevaskoApiClientFakeApiTest, LookupSignAndChainShareOneTlsConnection) {
  RegisteredClients clients(Options(api_.ApiUrl(), api_.ApiToken()));

  auto policies = clients.Cryptoki()->MySigningPolicies(Organization(), "my-project", "my-policy", IncludeGpgKeys::Yes);
  ASSERT_EQ(policies.Result().SigningPolicies->size(), 1u);
  EXPECT_EQ(policies.Result().SigningPolicies->front().KeyType, "Ecdsa");

  auto signed_ = clients.SigningRequests()->SignHash(Organization(), SignHashRequest());
  EXPECT_EQ(signed_.StatusCode(), 201);
  ASSERT_TRUE(signed_.Result().HashSigningResult && signed_.Result().HashSigningResult->Signature);
  // The service must have recorded exactly one signing request, under the id that the client read
  // from the response.
  EXPECT_EQ(api_.SigningRequestIds(), std::vector<std::string>{signed_.Result().SigningRequestId.ToString()});

  auto chain = clients.SigningRequests()->GetX509CertificateChain(Organization(), signed_.Result().SigningRequestId);
  // The body is read to its end as raw bytes, so zero bytes and line ends inside the bundle are
  // kept.
  std::string body(std::istreambuf_iterator<char>(chain.Stream()), {});
  const auto expected = testsupport::MakePkcs7Bundle({leaf_.der, ca_.Intermediate().der, ca_.Root().der});
  EXPECT_EQ(body, std::string(expected.begin(), expected.end()));
  EXPECT_FALSE(chain.IsPartial());

  // The fake notes a reason for each request it turns down; an empty one means the request was
  // accepted. The route is printed to show which call failed.
  for (const auto& r : api_.Requests()) EXPECT_EQ(r.rejection, "") << r.route;
  EXPECT_EQ(api_.Requests().size(), 3u);
  EXPECT_EQ(api_.TlsConnectionCount(), 1);
}

TEST_F(TrevaskoApiClientFakeApiTest, ServiceErrorsArriveAsProblemFailures) {
  struct Case {
    std::string name;
    std::optional<std::string> optionsToken, scopeToken;
    bool otherOrganization;
    int status;
    std::string message;
  };
  // The second case has a valid token in the options and fails only because the scope's wrong one
  // replaces it. The third has the opposite setup: it gets past the token check, and the 404 comes
  // from the unknown organization.
  const std::vector<Case> cases = {
      {"no token at all", std::nullopt, std::nullopt, false, 401, "Unauthorized"},
      {"a wrong token in the scope wins over the right one", api_.ApiToken(), "wrong", false, 401, "Unauthorized"},
      {"the right token in the scope", std::nullopt, api_.ApiToken(), true, 404, "Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case because the options token differs. The scope is opened afterwards
    // and must still be open when SignHash runs.
    RegisteredClients clients(Options(api_.ApiUrl(), c.optionsToken));
    std::optional<TrevaskoApiClientBearerTokenSection> scope;
    if (c.scopeToken) scope.emplace(*c.scopeToken);
    const auto organization = c.otherOrganization ? platform::Guid::Parse(testsupport::NewGuid()) : Organization();
    try {
      clients.SigningRequests()->SignHash(organization, SignHashRequest());
      FAIL() << "no failure";
    } catch (const TrevaskoApiClientProblemDetailsException& e) {
      EXPECT_STREQ(e.what(), c.message.c_str());
      EXPECT_EQ(e.StatusCode(), c.status);
      // The status is checked twice, once as the HTTP status and once as the field parsed from the
      // problem document.
      EXPECT_EQ(e.Result().Status, c.status);
      EXPECT_TRUE(e.Result().Detail);
    }
  }
}

}  // namespace
}  // namespace apiclient_test
