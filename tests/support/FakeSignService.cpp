/*
 * Runs an HTTPS signing endpoint for tests, logs what the client sent and signs digests with the
 * private keys a test registered. Handle is the entry point: it records the request, lets the
 * script answer in place of the service, then checks path, method and credentials before Sign
 * checks the form and signs. Malformed requests go through Refuse, which also marks the log entry;
 * wrong credentials and unknown certificates get a plain 401 or 404. The test and the handlers
 * share the key map under mutex_.
 */
#include "tests/support/FakeSignService.hpp"

#include <array>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr std::string_view kZeroGuid = "00000000-0000-0000-0000-000000000000";

struct HashOid {
  std::string_view oid;
  HashAlgorithm hash;
};
constexpr std::array<HashOid, 3> kHashOids{{
    {"2.16.840.1.101.3.4.2.1", HashAlgorithm::Sha256},
    {"2.16.840.1.101.3.4.2.2", HashAlgorithm::Sha384},
    {"2.16.840.1.101.3.4.2.3", HashAlgorithm::Sha512},
}};

// "text/plain; charset=utf-8" in any letter case and spacing.
bool IsUtf8TextPlain(std::string_view contentType) {
  // A parameter is required, so a bare "text/plain" is false. Everything after the first semicolon
  // counts as one parameter: "text/plain; charset=utf-8; x=1" yields the value "utf-8; x=1" and is
  // false too.
  const auto semicolon = contentType.find(';');
  if (semicolon == std::string_view::npos) return false;
  auto trim = [](std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
  };
  if (!EqualsIgnoreCase(trim(contentType.substr(0, semicolon)), "text/plain")) return false;
  auto parameter = trim(contentType.substr(semicolon + 1));
  const auto equals = parameter.find('=');
  if (equals == std::string_view::npos || !EqualsIgnoreCase(trim(parameter.substr(0, equals)), "charset")) return false;
  auto value = trim(parameter.substr(equals + 1));
  // The size test keeps a lone quote from being taken as both the opening and the closing one.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return EqualsIgnoreCase(value, "utf-8");
}

}  // namespace

FakeSignService::FakeSignService(const TestCa& ca, Options options) : options_(std::move(options)) {
  // empty() comes first because front() and back() are undefined on an empty string. A single "/"
  // passes.
  if (options_.basePath.empty() || options_.basePath.front() != '/' || options_.basePath.back() != '/')
    throw std::invalid_argument("FakeSignService: the base path must start and end with '/'");
  server_ = std::make_unique<HttpsServer>(ca.Server());
  RouteAllRequests(server_->Raw(), [this](const httplib::Request& request, httplib::Response& response,
                                          const httplib::ContentReader& reader) { Handle(request, response, reader); });
  server_->Start();
}

// Wakes handlers waiting in a scripted delay, so that the server's shutdown, which follows with
// the members, need not sit the delay out.
FakeSignService::~FakeSignService() { stop_.Stop(); }

std::string FakeSignService::ApiUrl() const {
  // The constructor made sure of the final "/", so dropping one character is enough: "/a/b/" gives
  // "/a/b", and "/" adds nothing.
  return ("https://127.0.0.1:" + std::to_string(server_->Port())) + options_.basePath.substr(0, options_.basePath.size() - 1);
}

std::string FakeSignService::AddCertificate(const PrivateKey& key) {
  auto id = NewGuid();
  AddCertificate(id, key);
  return id;
}

void FakeSignService::AddCertificate(const std::string& certificateId, const PrivateKey& key) {
  std::lock_guard lock(mutex_);
  // A second call with the same id replaces its key. Sign refuses ids that are not lower-case
  // GUIDs before it looks here, so a key stored under such an id is not reached.
  keys_.insert_or_assign(certificateId, key);
}

int FakeSignService::TlsConnectionCount() const { return server_->TlsConnectionCount(); }

void FakeSignService::Handle(const httplib::Request& request, httplib::Response& response,
                             const httplib::ContentReader& reader) {
  auto record = Record(request);
  const bool isEndpoint = record.path == options_.basePath + "sign/hash";
  if (isEndpoint) record.route = "SignHash";
  if (request.method != "GET" && request.method != "HEAD") ReadBody(request, reader, record);
  // Logged before the script is asked, so that delayed, dropped and scripted requests are in the
  // log as well. The index lets a later refusal mark this entry.
  const auto index = log_.Add(record);

  const auto step = script_.Next();
  // False means the fake is shutting down: the handler leaves without writing an answer.
  if (step.delay.count() > 0 && !stop_.SleepFor(step.delay)) return;
  if (step.dropConnection) {
    DropConnection(request, step.cutEnd);
    return;
  }
  if (!step.real) {
    Apply(step.For(record), response, &stop_, &request);
    return;
  }
  // Must stand before the checks: it acts when Handle returns, so refusals and 401 or 404 answers
  // get the scripted body delay too.
  const RealAnswerBodyDelay bodyDelay(step, response, stop_);

  if (!isEndpoint) return Refuse(log_, index, "No operation at path '" + record.path + "'.", response);
  if (request.method != "POST") return Refuse(log_, index, "sign/hash takes POST, not " + request.method + ".", response);
  if (record.hasQuery) return Refuse(log_, index, "sign/hash takes no query.", response);
  if (record.HeaderCount("Accept") != 1 || record.Header("Accept") != "application/json")
    return Refuse(log_, index, "Expected exactly one header 'Accept: application/json'.", response);

  const std::string expected = "Basic " + Base64Encode([&] {
    const auto text = options_.username + ":" + options_.password;
    return Bytes(text.begin(), text.end());
  }());
  if (record.HeaderCount("Authorization") != 1 || record.Header("Authorization") != expected) {
    Apply(ScriptedResponse::Problem(401, "The Basic credentials are missing or wrong."), response);
    response.set_header("WWW-Authenticate", "Basic realm=\"sign-service\"");
    return;
  }
  Sign(record, index, response);
}

void FakeSignService::Sign(const RecordedRequest& record, std::size_t index, httplib::Response& response) {
  const auto contentType = record.Header("Content-Type");
  // Only the start is compared, because the boundary parameter follows it.
  if (contentType.rfind("multipart/form-data", 0) != 0)
    return Refuse(log_, index, "Expected a multipart/form-data body, got '" + contentType + "'.", response);

  const auto& form = record.form;
  std::vector<std::string> names;
  for (const auto& field : form) names.push_back(field.name);
  const std::vector<std::string> required{"UserId", "AccountId", "CertificateId", "Payload", "SignatureAlgorithm"};
  // The size test guards the rest: std::equal reads five names, and names[5] exists only with six
  // fields. The code below relies on this order and picks the fields by position.
  const bool orderOk = (names.size() == 5 || names.size() == 6) &&
                       std::equal(required.begin(), required.end(), names.begin()) &&
                       (names.size() == 5 || names[5] == "RsaHashAlgorithm" || names[5] == "MldsaHashAlgorithm");
  if (!orderOk) {
    std::string got;
    for (const auto& name : names) got += (got.empty() ? "" : ", ") + name;
    return Refuse(log_, index,
                  "Expected the form fields UserId, AccountId, CertificateId, Payload, SignatureAlgorithm "
                  "[, RsaHashAlgorithm] in this order; got: " + got + ".",
                  response);
  }
  for (const auto& field : form) {
    if (!IsUtf8TextPlain(field.contentType))
      return Refuse(log_, index, "Form field '" + field.name + "' is not text/plain with charset UTF-8 ('" +
                                     field.contentType + "').", response);
    if (!field.filename.empty())
      return Refuse(log_, index, "Form field '" + field.name + "' carries a file name.", response);
  }
  if (form[0].value != kZeroGuid || form[1].value != kZeroGuid)
    return Refuse(log_, index, "UserId and AccountId must be the all-zero GUID.", response);
  const auto& certificateId = form[2].value;
  if (!IsLowerCaseGuid(certificateId))
    return Refuse(log_, index, "CertificateId '" + certificateId + "' is not a lower-case GUID.", response);
  const auto digest = Base64Decode(form[3].value);
  if (!digest) return Refuse(log_, index, "Payload is not padded standard Base64.", response);
  // 32 bytes give SHA-256, 48 SHA-384 and 64 SHA-512; a 20-byte payload gives none and is refused.
  const auto impliedHash = HashForDigestSize(digest->size());
  if (!impliedHash)
    return Refuse(log_, index, "Payload of " + std::to_string(digest->size()) + " bytes is no SHA-2 digest.", response);

  std::optional<PrivateKey> key;
  {
    // The lock covers the lookup only. The key is taken out of the map, so signing does not hold
    // up AddCertificate or other handlers.
    std::lock_guard lock(mutex_);
    if (auto it = keys_.find(certificateId); it != keys_.end()) key = it->second;
  }
  if (!key) {
    Apply(ScriptedResponse::Problem(404, "Certificate '" + certificateId + "' is unknown."), response);
    return;
  }

  const auto& algorithm = form[4].value;
  const bool rsa = IsRsa(key->Type());
  if (algorithm != (rsa ? "RsaPss" : "Ecdsa"))
    return Refuse(log_, index, "SignatureAlgorithm '" + algorithm + "' does not fit the " +
                                   std::string(rsa ? "RSA" : "EC") + " key of the certificate.", response);
  // The digest size sets the hash, and a sent identifier can only confirm it: 32 bytes with the
  // SHA-384 identifier are refused below. These checks run for EC keys too.
  auto hash = *impliedHash;
  if (form.size() == 6) {
    // MldsaHashAlgorithm passes the order check above and is refused here.
    if (form[5].name != "RsaHashAlgorithm")
      return Refuse(log_, index, "The hash algorithm of " + algorithm + " goes in 'RsaHashAlgorithm'.", response);
    const auto known = std::find_if(kHashOids.begin(), kHashOids.end(),
                                    [&](const HashOid& entry) { return entry.oid == form[5].value; });
    if (known == kHashOids.end())
      return Refuse(log_, index, "RsaHashAlgorithm '" + form[5].value + "' is not SHA-256, SHA-384 or SHA-512.", response);
    if (known->hash != *impliedHash)
      return Refuse(log_, index, "RsaHashAlgorithm '" + form[5].value + "' does not fit a digest of " +
                                     std::to_string(digest->size()) + " bytes.", response);
    hash = known->hash;
  }

  const auto signature = SignDigest(*key, *digest, hash);
  nlohmann::ordered_json body;
  body["Signature"] = Base64Encode(signature);
  response.status = 200;
  response.set_content(body.dump(), "application/json; charset=utf-8");
}

}  // namespace testsupport
