#pragma once

// A fake of the Trevasko service REST API that frontend mode talks to: a real HTTPS server on
// 127.0.0.1 with the three operations the plugin calls, signing with real private keys.
//
//   testsupport::TestCa ca;
//   testsupport::FakeTrevaskoApi api(ca);
//   auto leaf = ca.IssueLeaf(testsupport::KeyType::EcP384);
//   api.AddSigningPolicy(testsupport::ApiSigningPolicy::For(
//       "my-project", "my-policy", leaf, {ca.Intermediate().der, leaf.der, ca.Root().der}));
//   // plugin: ApiUrl = api.ApiUrl(), OrganizationId = api.OrganizationId(), ApiToken = api.ApiToken()
//
// Operations, below the base path (default "/api/"):
//   GET  v1/<org>/Cryptoki/MySigningPolicies[?projectSlug=..&signingPolicySlug=..&includeGpgKeys=..]
//        Accept "application/json" -> 200 {"signingPolicies":[...]}: the configured policies that
//        match the slugs given (exact comparison), each written with every member in order.
//   POST v1/<org>/SigningRequests/SignHash, Content-Type and Accept "application/json"
//        -> 201 {"signingRequestId","hashSigningData":{"hash"},"hashSigningResult":{"signature"},"webLink"}
//   GET  v1/<org>/SigningRequests/<id>/X509Certificate/Chain, Accept "application/x-pkcs7-certificates"
//        -> 200 DER PKCS #7 SignedData with the policy's bundle certificates in the chosen order.
//
// Every request must carry "Authorization: Bearer <token>"; a missing or other token gets 401
// with a problem document. Another organization id, an unknown signing policy or signing
// request id get 404 with a problem document. These are scenarios, not refusals.
//
// The fake is strict about what the plugin never sends and refuses it (400, problem document,
// `rejection` set on the recorded request):
//   - any other path or method; a path piece not percent-encoded as a URI data string; the
//     organization or signing-request id not in lower case;
//   - a missing, doubled or other Accept header; for SignHash a Content-Type other than exactly
//     "application/json";
//   - the lookup's query: only "projectSlug", "signingPolicySlug", "includeGpgKeys", each at most
//     once and in this order, names and values escaped as URI data strings (unreserved
//     characters kept, everything else %XX in upper case), no "?" without parameters,
//     "includeGpgKeys" one of "No", "Yes", "YesWithDummyX509CertificateBytes" and, unless
//     Options::requireIncludeGpgKeys is off, present (the frontend always sends it);
//   - the SignHash body: compact JSON without byte-order mark whose objects hold exactly the members of the request
//     model in declaration order, every member written (null when absent). The frontend sets
//     only the two slugs, the hash, the RSA options (RSA keys: "Pss", no OID, the hash name that
//     fits the digest size) and the metadata; so "description", "signingPolicyId", the
//     artifact-configuration members, "ecdsaOptions" and "mldsaOptions" must be null,
//     "signatureAlgorithm" must be "Rsa" (the frontend sends it for EC keys too, and the fake
//     then signs with ECDSA), "rsaOptions" must be null for EC keys, and "metadata" must carry
//     a source process with operating system (type, version, architecture), command line and
//     user as texts. A command line that contains the API token is refused.
// The user agent is recorded, not checked.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/FakeServerScript.hpp"
#include "tests/support/HttpsServer.hpp"
#include "tests/support/TestCa.hpp"

namespace testsupport {

struct ApiSigningPolicy {
  std::string projectSlug;
  std::string signingPolicySlug;
  std::string signingPolicyId;  // lower-case GUID text
  std::string certificateType = "X509";
  PrivateKey key;               // signs the hashes of this policy
  Bytes certificateDer;         // "certificateBytes": the leaf
  std::vector<Bytes> bundle;    // what the chain download serves, in this order
  // Alters the policy's member object as served by the lookup (drop "ecParameters", set
  // "keyType" to "Dsa", ...). The signing and the chain download are not affected.
  std::function<void(nlohmann::ordered_json&)> adjust;

  // A policy of the leaf's key, with a new policy id.
  static ApiSigningPolicy For(std::string projectSlug, std::string signingPolicySlug, const Certificate& leaf,
                              std::vector<Bytes> bundle);
  // The policy's member object as the lookup serves it (after `adjust`).
  nlohmann::ordered_json ToJson() const;
};

struct FakeTrevaskoApiOptions {
  std::string basePath = "/api/";  // must start and end with "/"
  std::string organizationId = "5b1c6a2e-3f4d-4e8a-9b0c-1d2e3f4a5b6c";
  std::string apiToken = "trevasko-test-api-token";
  bool requireIncludeGpgKeys = true;
};

class FakeTrevaskoApi {
 public:
  enum class Operation { MySigningPolicies, SignHash, GetX509CertificateChain };
  static const char* ToString(Operation operation);

  using Options = FakeTrevaskoApiOptions;

  explicit FakeTrevaskoApi(const TestCa& ca, Options options = {});
  ~FakeTrevaskoApi();
  FakeTrevaskoApi(const FakeTrevaskoApi&) = delete;
  FakeTrevaskoApi& operator=(const FakeTrevaskoApi&) = delete;

  // "https://127.0.0.1:<port>" + the base path (ends in "/").
  std::string ApiUrl() const;
  const std::string& OrganizationId() const { return options_.organizationId; }
  const std::string& ApiToken() const { return options_.apiToken; }

  void AddSigningPolicy(ApiSigningPolicy policy);
  // Makes a signing-request id known, as SignHash would, so that the chain download serves the
  // bundle of the policy with these slugs. Returns the new id.
  std::string AddSigningRequest(const std::string& projectSlug, const std::string& signingPolicySlug);
  // Ids that SignHash answered with, in order.
  std::vector<std::string> SigningRequestIds() const;

  // Fault injection per operation; see FakeServerScript.hpp. Requests the fake does not
  // recognise as one of the operations are never scripted.
  void Enqueue(Operation operation, ScriptedResponse response);
  void SetFallback(Operation operation, std::optional<ScriptedResponse> response);

  // Every request, in arrival order; `route` names the operation ("MySigningPolicies", ...).
  std::vector<RecordedRequest> Requests() const { return log_.All(); }
  std::vector<RecordedRequest> Requests(Operation operation) const;
  void ClearRequests() { log_.Clear(); }
  int TlsConnectionCount() const;

 private:
  struct Route {
    std::optional<Operation> operation;
    std::string organizationId;
    std::string signingRequestId;
    std::string problem;  // why the path is refused, empty when it is not
  };
  Route Match(const std::string& method, const std::string& path) const;
  void Handle(const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader);
  void LookUp(const RecordedRequest& record, std::size_t index, httplib::Response& response);
  void SignHash(const RecordedRequest& record, std::size_t index, httplib::Response& response);
  void DownloadChain(const Route& route, httplib::Response& response);
  std::optional<ApiSigningPolicy> FindPolicy(const std::string& projectSlug, const std::string& signingPolicySlug) const;

  Options options_;
  std::map<Operation, ResponseScript> scripts_;
  RequestLog log_;
  StopSignal stop_;
  mutable std::mutex mutex_;
  std::vector<ApiSigningPolicy> policies_;
  std::map<std::string, std::pair<std::string, std::string>> signingRequests_;  // id -> slugs
  std::vector<std::string> signingRequestIds_;
  std::unique_ptr<HttpsServer> server_;  // last: stopped before the state its handlers use
};

}  // namespace testsupport
