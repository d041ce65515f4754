#pragma once

// A fake of the sign service that backend mode talks to: a real HTTPS server on 127.0.0.1 that
// serves POST "<base path>sign/hash" and signs the received digest with a real private key.
//
//   testsupport::TestCa ca;
//   testsupport::FakeSignService signService(ca);
//   auto leaf = ca.IssueLeaf(testsupport::KeyType::Rsa3072);
//   auto certificateId = signService.AddCertificate(leaf.key);
//   // channel input: ApiUrl = signService.ApiUrl(), credentials = signService.Username()/Password()
//
// What a request must look like (anything else is refused with 400 and a problem document, and
// the refusal is kept in the request's `rejection`):
//   - path exactly "<base path>sign/hash", no query, method POST;
//   - exactly one "Accept: application/json";
//   - "Authorization: Basic " + Base64(user ":" password); wrong or missing credentials get 401
//     with a problem document (not a refusal: that is a scenario, not a fault of the client);
//   - a multipart/form-data body whose parts are, in this order, "UserId", "AccountId",
//     "CertificateId", "Payload", "SignatureAlgorithm" and optionally "RsaHashAlgorithm" (or
//     "MldsaHashAlgorithm" after "HashMldsa"); each a text part "text/plain" with charset UTF-8,
//     without file name;
//   - "UserId" and "AccountId" are the all-zero GUID, "CertificateId" a lower-case GUID, "Payload"
//     padded standard Base64 of a 32-, 48- or 64-byte digest;
//   - "SignatureAlgorithm" is "RsaPss" for an RSA key and "Ecdsa" for an EC key: the backend
//     never sends the other members (RsaPkcs1, HashMldsa, PureMldsa), so the fake refuses them;
//   - the hash algorithm, when sent, is the object identifier of SHA-256, SHA-384 or SHA-512 and
//     agrees with the digest size. An RSA request without one is signed with the hash the digest
//     size implies; an ECDSA request ignores it.
// An unknown certificate id is answered with 404 and a problem document (not a refusal).
//
// Success: 200, "application/json", {"Signature":"<Base64>"}: RSASSA-PSS with salt length = hash
// length for RSA keys, ECDSA as r||s of fixed size for EC keys.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/FakeServerScript.hpp"
#include "tests/support/HttpsServer.hpp"
#include "tests/support/TestCa.hpp"

namespace testsupport {

struct FakeSignServiceOptions {
  std::string basePath = "/sign-service/";  // must start and end with "/"
  std::string username = "sign-user";
  std::string password = "sign-password";
};

class FakeSignService {
 public:
  using Options = FakeSignServiceOptions;

  explicit FakeSignService(const TestCa& ca, Options options = {});
  ~FakeSignService();
  FakeSignService(const FakeSignService&) = delete;
  FakeSignService& operator=(const FakeSignService&) = delete;

  // "https://127.0.0.1:<port>" + the base path without its final "/": the channel's ApiUrl (the
  // client appends the "/").
  std::string ApiUrl() const;
  const std::string& Username() const { return options_.username; }
  const std::string& Password() const { return options_.password; }

  // Makes `key` the key of a new certificate id (returned, lower case) or of the given one.
  std::string AddCertificate(const PrivateKey& key);
  void AddCertificate(const std::string& certificateId, const PrivateKey& key);

  // Fault injection; see FakeServerScript.hpp.
  void Enqueue(ScriptedResponse response) { script_.Enqueue(std::move(response)); }
  void SetFallback(std::optional<ScriptedResponse> response) { script_.SetFallback(std::move(response)); }

  std::vector<RecordedRequest> Requests() const { return log_.All(); }
  void ClearRequests() { log_.Clear(); }
  int TlsConnectionCount() const;

 private:
  void Handle(const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader);
  void Sign(const RecordedRequest& record, std::size_t index, httplib::Response& response);

  Options options_;
  ResponseScript script_;
  RequestLog log_;
  StopSignal stop_;
  mutable std::mutex mutex_;
  std::map<std::string, PrivateKey> keys_;
  std::unique_ptr<HttpsServer> server_;  // last: stopped before the state its handlers use
};

}  // namespace testsupport
