// Proves the fake outside servers faithful: what the plugin is meant to send is answered as the
// real servers answer it, with signatures that verify, and faults are refused or scripted.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/crypto/X509Certificate.hpp"
#include "tests/support/Channel.hpp"
#include "tests/support/FakeServerScript.hpp"
#include "tests/support/FakeSignService.hpp"
#include "tests/support/FakeTrevaskoApi.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestCa.hpp"

namespace testsupport {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// One test CA serves the whole suite, while the temp directory and the fake server belong to a
// single test. A test starts its fake with that CA, gets a client that trusts it from Client(),
// and judges both the HTTP answer and what the fake recorded in Requests().
class FakeServersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ca_ = new TestCa(); }
  static void TearDownTestSuite() {
    delete ca_;
    ca_ = nullptr;
  }

  // A client that trusts the test CA, on the origin of `url`.
  std::unique_ptr<httplib::SSLClient> Client(const std::string& url) {
    const auto port = std::stoi(url.substr(url.rfind(':') + 1));
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    // The bundle lies in this test's temp directory, so a client must not outlive its test.
    client->set_ca_cert_path(ca_->WriteCaBundle(dir_ / "ca.pem").c_str());
    // With verification on, a fake whose certificate does not chain to the test CA yields no
    // result at all, which the callers' ASSERT_TRUE(result) reports.
    client->enable_server_certificate_verification(true);
    client->set_read_timeout(10, 0);
    // Later requests reuse the open connection; the check for a single TLS connection in the
    // lookup test depends on this.
    client->set_keep_alive(true);
    // Tests pass targets with %20 and with a literal +, and expect the fake to see that very
    // spelling.
    client->set_url_encode(false);  // send the targets exactly as written
    return client;
  }

  static std::string PathOf(const std::string& url) {
    const auto slash = url.find('/', std::string("https://").size());
    return slash == std::string::npos ? "/" : url.substr(slash);
  }

  // Static because gtest builds a new fixture object for each test, while the CA has to last from
  // SetUpTestSuite to TearDownTestSuite.
  static TestCa* ca_;
  TempDir dir_;
};
TestCa* FakeServersTest::ca_ = nullptr;

// Builds the multipart form for /sign/hash. The caller passes a finished digest, not the payload,
// and an empty hashOid leaves the RsaHashAlgorithm field out altogether.
httplib::MultipartFormDataItems SignForm(const std::string& certificateId, const Bytes& digest,
                                         const std::string& algorithm, const std::string& hashOid) {
  const std::string text = "text/plain; charset=utf-8";
  // The order of the items is part of the contract: the same form with its first two fields
  // swapped is expected to be refused with 400.
  httplib::MultipartFormDataItems form{
      {"UserId", "00000000-0000-0000-0000-000000000000", "", text},
      {"AccountId", "00000000-0000-0000-0000-000000000000", "", text},
      {"CertificateId", certificateId, "", text},
      {"Payload", Base64Encode(digest), "", text},
      {"SignatureAlgorithm", algorithm, "", text},
  };
  if (!hashOid.empty()) form.push_back({"RsaHashAlgorithm", hashOid, "", text});
  return form;
}

// Joins user and password with a colon before encoding, so "a" and "b" become "a:b" and then
// "YTpi". The user must not contain a colon, as the receiver splits at the first one.
httplib::Headers BasicAuth(const std::string& user, const std::string& password) {
  const auto text = user + ":" + password;
  return {{"Accept", "application/json"}, {"Authorization", "Basic " + Base64Encode(Bytes(text.begin(), text.end()))}};
}

// Sends just the digest, then verifies the returned signature over the full payload with the leaf
// certificate. This passes only if the service signed with the key registered under that id, using
// the expected scheme and hash.
TEST_F(FakeServersTest, SignServiceSignsTheBackendRequestWithTheRealKey) {
  struct Case {
    KeyType key;
    std::string algorithm;
    HashAlgorithm hash;
    std::string hashOid;  // empty: not sent
  };
  const std::vector<Case> cases{
      {KeyType::Rsa3072, "RsaPss", HashAlgorithm::Sha384, "2.16.840.1.101.3.4.2.2"},
      {KeyType::Rsa2048, "RsaPss", HashAlgorithm::Sha256, ""},  // hash implied by the digest size
      {KeyType::EcP256, "Ecdsa", HashAlgorithm::Sha256, ""},
      {KeyType::EcP521, "Ecdsa", HashAlgorithm::Sha512, ""},
  };
  // One service and one client cover all cases, so registered keys pile up and the certificate id
  // in the form has to select the right one.
  FakeSignService service(*ca_);
  auto client = Client(service.ApiUrl());
  for (const auto& c : cases) {
    SCOPED_TRACE(ToString(c.key));
    const auto leaf = ca_->IssueLeaf(c.key);
    const auto id = service.AddCertificate(leaf.key);
    const std::string text = "payload to sign";
    const Bytes payload(text.begin(), text.end());
    const auto result = client->Post((PathOf(service.ApiUrl()) + "/sign/hash").c_str(), BasicAuth("sign-user", "sign-password"),
                                    SignForm(id, Hash(c.hash, payload), c.algorithm, c.hashOid));
    // ASSERT rather than EXPECT, because the next line dereferences the result, which is empty
    // when no answer arrived.
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    const auto body = Json::parse(result->body);
    const auto signature = Base64Decode(body.at("Signature").get<std::string>());
    ASSERT_TRUE(signature);
    EXPECT_TRUE(VerifyPayload(leaf.der, payload, *signature, c.hash));
    // A 200 alone is not enough: an empty rejection shows the fake found no fault in the form of
    // the request.
    EXPECT_EQ(service.Requests().back().rejection, "");
  }
}

// Tells two kinds of failure apart. A denial (401, 404) answers a well-formed request and leaves
// the rejection empty; a refusal (400) means the request itself was malformed, and the fake
// records why.
TEST_F(FakeServersTest, SignServiceDeniesAndRefusesWhatTheClientMustNotSend) {
  FakeSignService service(*ca_);
  const auto leaf = ca_->IssueLeaf(KeyType::EcP256);
  const auto id = service.AddCertificate(leaf.key);
  const Bytes digest(32, 0x5A);
  struct Case {
    std::string name;
    httplib::Headers headers;
    httplib::MultipartFormDataItems form;
    int status;
    // True if the fake must record a rejection text, not merely answer with an error status.
    bool refused;
  };
  auto unordered = SignForm(id, digest, "Ecdsa", "");
  std::swap(unordered[0], unordered[1]);
  std::string upper = id;
  // The cast to unsigned char is needed because toupper has undefined behaviour for negative char
  // values. The upper-case id must end in 400, unlike the unknown but well-formed id, which gets
  // 404.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<Case> cases{
      {"wrong password", BasicAuth("sign-user", "other"), SignForm(id, digest, "Ecdsa", ""), 401, false},
      {"unknown certificate", BasicAuth("sign-user", "sign-password"), SignForm(NewGuid(), digest, "Ecdsa", ""), 404, false},
      {"fields out of order", BasicAuth("sign-user", "sign-password"), unordered, 400, true},
      {"upper-case certificate id", BasicAuth("sign-user", "sign-password"), SignForm(upper, digest, "Ecdsa", ""), 400, true},
      {"algorithm of another key", BasicAuth("sign-user", "sign-password"), SignForm(id, digest, "RsaPss", ""), 400, true},
  };
  auto client = Client(service.ApiUrl());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = client->Post((PathOf(service.ApiUrl()) + "/sign/hash").c_str(), c.headers, c.form);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/problem+json; charset=utf-8");
    // The status is repeated inside the problem document, and both places must agree.
    EXPECT_EQ(Json::parse(result->body).at("status"), c.status);
    // Passes when exactly one of the two holds: the rejection is empty, or the case counts as
    // refused.
    EXPECT_EQ(service.Requests().back().rejection.empty(), !c.refused) << service.Requests().back().rejection;
  }
}

// Seven answers are queued and nine requests sent. A request uses up one queued answer, even if
// the client never receives it; the last two requests find the queue empty and get the fallback.
TEST_F(FakeServersTest, ScriptedAnswersComeInOrderThenTheFallback) {
  FakeSignService service(*ca_);
  const auto leaf = ca_->IssueLeaf(KeyType::EcP384);
  const auto id = service.AddCertificate(leaf.key);
  service.Enqueue(ScriptedResponse::Problem(503));
  service.Enqueue(ScriptedResponse::Status(204));
  service.Enqueue(ScriptedResponse::Status(200, "<html>not json</html>", "text/html"));
  service.Enqueue(ScriptedResponse::Drop());
  service.Enqueue(ScriptedResponse::Real().After(1500ms));
  service.Enqueue(ScriptedResponse::Real());
  // The placeholder is replaced by the Authorization header of the incoming request, in the
  // problem detail as well as in the added header.
  service.Enqueue(ScriptedResponse::Problem(401, "refused: {Authorization}").WithHeader("X-Echo", "{Authorization}"));
  service.SetFallback(ScriptedResponse::Problem(429).WithHeader("Retry-After", "1"));

  auto client = Client(service.ApiUrl());
  // Must stay below the 1500 ms delay queued above, so that this answer comes too late, yet leave
  // time for a real signature.
  client->set_read_timeout(1, 0);
  const auto post = [&] {
    return client->Post((PathOf(service.ApiUrl()) + "/sign/hash").c_str(), BasicAuth("sign-user", "sign-password"),
                       SignForm(id, Bytes(48, 1), "Ecdsa", ""));
  };
  // Follows the order of the Enqueue calls: indexes 0 to 6 are scripted, 7 and 8 come from the
  // fallback. Moving or adding an Enqueue means changing this list and the index checks in the
  // loop.
  const std::vector<int> expected{503, 204, 200, -1 /* no answer */, -1 /* too late */, 200, 401, 429, 429};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const auto result = post();
    EXPECT_EQ(result ? result->status : -1, expected[i]);
    if (!result) continue;
    if (i == 2) {
      EXPECT_EQ(result->body, "<html>not json</html>");
    } else if (i == 5) {
      // This real signature follows a dropped and a late answer, so it also shows that client and
      // service carry on after both.
      EXPECT_TRUE(Json::parse(result->body).contains("Signature"));
    } else if (i == 6) {
      const std::string sent = BasicAuth("sign-user", "sign-password").find("Authorization")->second;
      EXPECT_EQ(Json::parse(result->body)["detail"], "refused: " + sent);
      EXPECT_EQ(result->get_header_value("X-Echo"), sent);
    } else if (i == 7) {
      EXPECT_EQ(result->get_header_value("Retry-After"), "1");
    }
  }
  // Dropped and late requests are recorded too. An automatic resend by the client would raise the
  // count above nine and fail here.
  EXPECT_EQ(service.Requests().size(), expected.size());
}

// The body the frontend sends for an RSA or EC key.
Json SignHashBody(const std::string& projectSlug, const std::string& policySlug, const Bytes& digest, bool rsa) {
  Json operatingSystem{{"type", "Linux"}, {"version", "6.1"}, {"architecture", "X64"}};
  Json sourceProcess{{"operatingSystem", operatingSystem}, {"commandLine", "notation-trevasko generate-signature"},
                     {"user", "root"}};
  // Json is ordered_json, so members are written in the order of these assignments. Options that
  // do not apply are sent as null instead of being left out, since a body lacking a member is
  // refused.
  Json data;
  data["hash"] = Base64Encode(digest);
  data["signatureAlgorithm"] = "Rsa";
  // The hash name is fixed, so an RSA caller has to pass a SHA-256 digest.
  data["rsaOptions"] = rsa ? Json{{"paddingMode", "Pss"}, {"hashAlgorithmOid", nullptr}, {"hashAlgorithmName", "Sha256"}}
                           : Json(nullptr);
  data["ecdsaOptions"] = nullptr;
  data["mldsaOptions"] = nullptr;
  data["metadata"] = Json{{"sourceProcess", sourceProcess}};
  Json body;
  body["description"] = nullptr;
  body["projectSlug"] = projectSlug;
  body["signingPolicySlug"] = policySlug;
  body["signingPolicyId"] = nullptr;
  body["artifactConfigurationSlug"] = nullptr;
  body["artifactConfigurationId"] = nullptr;
  body["hashSigningData"] = data;
  return body;
}

// Follows one signing from start to end: look up the policy, sign a digest, then use the
// signingRequestId from that answer to fetch the certificate chain.
TEST_F(FakeServersTest, TrevaskoApiLooksUpSignsAndServesTheChainInBundleOrder) {
  FakeTrevaskoApi api(*ca_);
  const auto leaf = ca_->IssueLeaf(KeyType::Rsa2048);
  // Neither leaf first nor root first on purpose, so any sorting of the chain on its way would
  // show in the comparison at the end.
  const std::vector<Bytes> bundle{ca_->Intermediate().der, leaf.der, ca_->Root().der};
  api.AddSigningPolicy(ApiSigningPolicy::For("my project", "policy", leaf, bundle));
  // Shares the policy slug but not the project, so the lookup returns one policy only if the
  // project filter works.
  api.AddSigningPolicy(ApiSigningPolicy::For("other", "policy", ca_->IssueLeaf(KeyType::EcP256), {}));
  // "v1/" is appended without a slash, so the path of ApiUrl() has to end in one.
  const auto base = PathOf(api.ApiUrl()) + "v1/" + api.OrganizationId();
  const httplib::Headers json{{"Accept", "application/json"}, {"Authorization", "Bearer " + api.ApiToken()}};
  auto client = Client(api.ApiUrl());

  auto lookup = client->Get((base + "/Cryptoki/MySigningPolicies?projectSlug=my%20project&includeGpgKeys=Yes").c_str(), json);
  ASSERT_TRUE(lookup);
  ASSERT_EQ(lookup->status, 200) << lookup->body;
  const auto policies = Json::parse(lookup->body).at("signingPolicies");
  ASSERT_EQ(policies.size(), 1u);
  const auto& policy = policies[0];
  // Collects the member names in the order they arrived, which ordered_json keeps when parsing;
  // the comparison thus covers order as well as presence.
  std::vector<std::string> names;
  for (const auto& [name, value] : policy.items()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"signingPolicySlug", "projectSlug", "keySizeInBits", "rsaParameters",
                                              "ecParameters", "mldsaParameters", "signingPolicyId", "certificateBytes",
                                              "keyType", "publicKeyBytes", "certificateType"}));
  EXPECT_EQ(policy["keyType"], "Rsa");
  EXPECT_EQ(policy["keySizeInBits"], 2048);
  EXPECT_EQ(policy["publicKeyBytes"], Base64Encode(leaf.Parsed()->PublicKeyDer()));
  EXPECT_EQ(policy["rsaParameters"]["publicExponent"], "AQAB");
  // The query is recorded undecoded, so %20 must still be there.
  EXPECT_EQ(api.Requests().back().query, "projectSlug=my%20project&includeGpgKeys=Yes");

  const std::string text = "payload";
  const Bytes payload(text.begin(), text.end());
  // The trailing underscore is needed because signed is a keyword. dump() without an argument
  // gives compact JSON; an indented body would be refused.
  auto signed_ = client->Post((base + "/SigningRequests/SignHash").c_str(), json,
                             SignHashBody("my project", "policy", Hash(HashAlgorithm::Sha256, payload), true).dump(),
                             "application/json");
  ASSERT_TRUE(signed_);
  ASSERT_EQ(signed_->status, 201) << signed_->body;
  const auto result = Json::parse(signed_->body);
  const auto signature = Base64Decode(result.at("hashSigningResult").at("signature").get<std::string>());
  ASSERT_TRUE(signature);
  EXPECT_TRUE(VerifyPayload(leaf.der, payload, *signature, HashAlgorithm::Sha256));
  const auto id = result.at("signingRequestId").get<std::string>();

  const httplib::Headers pkcs7{{"Accept", "application/x-pkcs7-certificates"}, {"Authorization", "Bearer " + api.ApiToken()}};
  auto chain = client->Get((base + "/SigningRequests/" + id + "/X509Certificate/Chain").c_str(), pkcs7);
  ASSERT_TRUE(chain);
  ASSERT_EQ(chain->status, 200);
  const auto certificates = platform::crypto::ReadPkcs7Certificates(Bytes(chain->body.begin(), chain->body.end()));
  ASSERT_EQ(certificates.size(), bundle.size());
  for (std::size_t i = 0; i < bundle.size(); ++i) EXPECT_EQ(certificates[i]->Der(), bundle[i]);

  for (const auto& request : api.Requests()) EXPECT_EQ(request.rejection, "") << request.route;
  // Lookup, signing and chain download must share one connection, which needs the single client
  // with keep-alive.
  EXPECT_EQ(api.TlsConnectionCount(), 1);
}

TEST_F(FakeServersTest, TrevaskoApiDeniesAndRefusesWhatTheClientMustNotSend) {
  FakeTrevaskoApi api(*ca_);
  const auto leaf = ca_->IssueLeaf(KeyType::EcP256);
  api.AddSigningPolicy(ApiSigningPolicy::For("p", "s", leaf, {leaf.der}));
  const auto base = PathOf(api.ApiUrl()) + "v1/" + api.OrganizationId();
  const httplib::Headers good{{"Accept", "application/json"}, {"Authorization", "Bearer " + api.ApiToken()}};
  const httplib::Headers badToken{{"Accept", "application/json"}, {"Authorization", "Bearer other"}};
  const Bytes digest(32, 7);
  auto missingMember = SignHashBody("p", "s", digest, false);
  // Removes the member entirely; with a null value the body would have the normal form.
  missingMember.erase("description");
  struct Case {
    std::string name;
    std::string method, path;
    httplib::Headers headers;
    std::string body;
    int status;
    bool refused;
  };
  const std::vector<Case> cases{
      {"wrong token", "GET", base + "/Cryptoki/MySigningPolicies?includeGpgKeys=Yes", badToken, "", 401, false},
      {"query with + for a blank", "GET", base + "/Cryptoki/MySigningPolicies?projectSlug=my+p&includeGpgKeys=Yes", good, "", 400, true},
      {"query out of order", "GET", base + "/Cryptoki/MySigningPolicies?includeGpgKeys=Yes&projectSlug=p", good, "", 400, true},
      {"member left out", "POST", base + "/SigningRequests/SignHash", good, missingMember.dump(), 400, true},
      {"indented body", "POST", base + "/SigningRequests/SignHash", good, SignHashBody("p", "s", digest, false).dump(2), 400, true},
      {"unknown policy", "POST", base + "/SigningRequests/SignHash", good, SignHashBody("p", "x", digest, false).dump(), 404, false},
      {"unknown signing request", "GET", base + "/SigningRequests/" + NewGuid() + "/X509Certificate/Chain",
       {{"Accept", "application/x-pkcs7-certificates"}, {"Authorization", "Bearer " + api.ApiToken()}}, "", 404, false},
  };
  auto client = Client(api.ApiUrl());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The body matters for POST cases alone; GET cases leave it empty.
    const auto result = c.method == "GET" ? client->Get(c.path.c_str(), c.headers)
                                          : client->Post(c.path.c_str(), c.headers, c.body, "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << result->body << " path " << api.Requests().back().path << " query " << api.Requests().back().query;
    EXPECT_EQ(Json::parse(result->body).at("status"), c.status);
    EXPECT_EQ(api.Requests().back().rejection.empty(), !c.refused) << api.Requests().back().rejection;
  }
}

TEST_F(FakeServersTest, ChannelInputCarriesTheKeyOfTheLeaf) {
  FakeSignService service(*ca_);
  const auto leaf = ca_->IssueLeaf(KeyType::EcP384);
  // The chain is passed leaf first, and the last check expects the leaf at index 0 of the written
  // file.
  const auto input = ChannelInput(service, service.AddCertificate(leaf.key), leaf, {leaf.der, ca_->Intermediate().der});
  WriteChannelInput(dir_ / "channel", input);
  const auto written = Json::parse(ReadFile(dir_ / "channel" / kChannelInputFileName));
  // Compares the file read back from disk with the input in memory; the checks below then tie its
  // key fields to the P-384 leaf.
  EXPECT_EQ(written, input);
  EXPECT_EQ(written["Certificate"]["KeyAlgorithmGroup"], "Ecdsa");
  EXPECT_EQ(written["Certificate"]["KeySizeInBits"], 384);
  EXPECT_EQ(written["Certificate"]["EcdsaKeyInfo"]["CurveOid"], "1.3.132.0.34");
  EXPECT_EQ(written["Certificate"]["X509CertificateChainLeafToRootBytes"][0], Base64Encode(leaf.der));
}

}  // namespace
}  // namespace testsupport
