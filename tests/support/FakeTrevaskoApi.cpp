/*
 * Runs an HTTPS API for tests with three operations: listing signing policies, signing a hash and
 * downloading a certificate chain. Match turns method and path into a route, Handle logs the
 * request, plays the operation's script and checks token, organization and Accept header, and then
 * LookUp, SignHash or DownloadChain builds the answer from the policies the test added. SignHash
 * stores the slugs of the policy it used under a new request id, and DownloadChain later finds the
 * policy again through that id. Policies and signing requests are shared between test and handlers
 * under mutex_, which FindPolicy takes itself, so its callers must not hold it.
 */
#include "tests/support/FakeTrevaskoApi.hpp"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

using Json = nlohmann::ordered_json;

// The result is compared letter for letter with "hashAlgorithmName" in SignHash, so the spelling
// is part of the protocol.
const char* RsaHashName(HashAlgorithm hash) {
  switch (hash) {
    case HashAlgorithm::Sha256: return "Sha256";
    case HashAlgorithm::Sha384: return "Sha384";
    case HashAlgorithm::Sha512: return "Sha512";
  }
  // Reached only for a value outside the cases above; without it such a call would run off the end
  // of the function.
  return "";
}

// Keeps empty pieces, so that a doubled or trailing separator changes the number of pieces and a
// path with one does not match. Empty text gives no pieces at all.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::string piece;
  std::istringstream stream(text);
  while (std::getline(stream, piece, separator)) pieces.push_back(piece);
  // std::getline reports no empty piece after a final separator: "a/b/" would give "a", "b" like
  // "a/b". This adds the third, empty piece.
  if (!text.empty() && text.back() == separator) pieces.emplace_back();
  return pieces;
}

// True when `raw` is exactly the URI data-string escaping of what it decodes to.
bool IsEscapedDataString(const std::string& raw) {
  // Decoding and escaping again must give the same text. "%2f" fails because it comes back as
  // "%2F", and "%61" fails because it comes back as a plain "a".
  const auto decoded = PercentDecode(raw);
  return decoded && EscapeDataString(*decoded) == raw;
}

// White space between tokens: the plugin writes compact JSON.
bool IsCompact(std::string_view text) {
  // Expects text that has already parsed as JSON; it tracks only whether it is inside a string,
  // where white space is allowed. A newline after the last brace counts as white space too.
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character, so that the quote in \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      return false;
    }
  }
  return true;
}

// Empty when `value` is an object with exactly these members in this order.
std::string CheckMembers(const Json& value, std::initializer_list<const char*> names, const std::string& where) {
  std::string expected;
  for (const char* name : names) expected += std::string(expected.empty() ? "" : ",") + name;
  if (!value.is_object()) return where + " must be an object with the members " + expected + ".";
  std::string got;
  for (const auto& [name, member] : value.items()) got += (got.empty() ? "" : ",") + name;
  // One comparison covers missing, extra and reordered members, since ordered_json keeps them in
  // the order received: "version,type" does not equal "type,version". SignHash relies on this
  // check before it reads members through const references, where a missing key is undefined
  // behaviour.
  if (got != expected) return where + " must have the members " + expected + " in this order; got " + got + ".";
  return {};
}

}  // namespace

ApiSigningPolicy ApiSigningPolicy::For(std::string projectSlug, std::string signingPolicySlug, const Certificate& leaf,
                                       std::vector<Bytes> bundle) {
  // The values are positional, so this list has to change together with the fields of
  // ApiSigningPolicy.
  return ApiSigningPolicy{std::move(projectSlug), std::move(signingPolicySlug), NewGuid(), "X509", leaf.key,
                          leaf.der, std::move(bundle), {}};
}

// Builds the policy as LookUp lists it. The key parameters come from the private key, not from the
// certificate. Members that do not apply are written as null rather than left out.
Json ApiSigningPolicy::ToJson() const {
  const auto parameters = DescribePublicKey(key);
  Json policy;
  policy["signingPolicySlug"] = signingPolicySlug;
  policy["projectSlug"] = projectSlug;
  policy["keySizeInBits"] = parameters.keySizeInBits;
  if (parameters.keyAlgorithmGroup == "Rsa") {
    Json rsa;
    rsa["publicExponent"] = Base64Encode(parameters.publicExponent);
    rsa["modulus"] = Base64Encode(parameters.modulus);
    policy["rsaParameters"] = rsa;
  } else {
    policy["rsaParameters"] = nullptr;
  }
  if (parameters.keyAlgorithmGroup == "Ecdsa") {
    Json ec;
    ec["ecCurveOid"] = parameters.curveOid;
    policy["ecParameters"] = ec;
  } else {
    policy["ecParameters"] = nullptr;
  }
  policy["mldsaParameters"] = nullptr;
  policy["signingPolicyId"] = signingPolicyId;
  // Both branches are wrapped in Json because the conditional operator needs one common type. A
  // policy without a certificate is sent with null.
  policy["certificateBytes"] = certificateDer.empty() ? Json(nullptr) : Json(Base64Encode(certificateDer));
  policy["keyType"] = parameters.keyAlgorithmGroup;
  policy["publicKeyBytes"] = Base64Encode(parameters.subjectPublicKeyInfo);
  policy["certificateType"] = certificateType;
  // Runs last, so that a test can change or remove any member written above. LookUp calls ToJson
  // with mutex_ held, so the callback must not call a method of the same fake that takes this
  // mutex.
  if (adjust) adjust(policy);
  return policy;
}

// These names are stored as the route of a logged request, and Requests filters by them.
const char* FakeTrevaskoApi::ToString(Operation operation) {
  switch (operation) {
    case Operation::MySigningPolicies: return "MySigningPolicies";
    case Operation::SignHash: return "SignHash";
    case Operation::GetX509CertificateChain: return "GetX509CertificateChain";
  }
  return "";
}

FakeTrevaskoApi::FakeTrevaskoApi(const TestCa& ca, Options options) : options_(std::move(options)) {
  if (options_.basePath.empty() || options_.basePath.front() != '/' || options_.basePath.back() != '/')
    throw std::invalid_argument("FakeTrevaskoApi: the base path must start and end with '/'");
  // Creates an entry per operation before the server starts, so that the at() lookups in Enqueue,
  // SetFallback and Handle find one and the container keeps its shape while handlers use it.
  for (const auto operation : {Operation::MySigningPolicies, Operation::SignHash, Operation::GetX509CertificateChain})
    scripts_[operation];
  server_ = std::make_unique<HttpsServer>(ca.Server());
  RouteAllRequests(server_->Raw(), [this](const httplib::Request& request, httplib::Response& response,
                                          const httplib::ContentReader& reader) { Handle(request, response, reader); });
  // Comes last: from here on requests can arrive, and they need the options, the scripts and the
  // handler in place.
  server_->Start();
}

// Ends scripted waits early, so that handlers still sleeping do not hold up the shutdown.
FakeTrevaskoApi::~FakeTrevaskoApi() { stop_.Stop(); }

// Keeps the final "/" of the base path, unlike FakeSignService::ApiUrl, which drops it.
std::string FakeTrevaskoApi::ApiUrl() const { return ("https://127.0.0.1:" + std::to_string(server_->Port())) + options_.basePath; }

void FakeTrevaskoApi::AddSigningPolicy(ApiSigningPolicy policy) {
  std::lock_guard lock(mutex_);
  // Order matters: LookUp lists policies in the order added, and of two with the same slugs
  // FindPolicy returns the first.
  policies_.push_back(std::move(policy));
}

std::string FakeTrevaskoApi::AddSigningRequest(const std::string& projectSlug, const std::string& signingPolicySlug) {
  auto id = NewGuid();
  std::lock_guard lock(mutex_);
  // Gives a test an id whose chain can be downloaded without signing first. The id does not go
  // into signingRequestIds_, and the policy need not exist until the download.
  signingRequests_[id] = {projectSlug, signingPolicySlug};
  return id;
}

std::vector<std::string> FakeTrevaskoApi::SigningRequestIds() const {
  std::lock_guard lock(mutex_);
  return signingRequestIds_;
}

void FakeTrevaskoApi::Enqueue(Operation operation, ScriptedResponse response) {
  scripts_.at(operation).Enqueue(std::move(response));
}

void FakeTrevaskoApi::SetFallback(Operation operation, std::optional<ScriptedResponse> response) {
  scripts_.at(operation).SetFallback(std::move(response));
}

std::vector<RecordedRequest> FakeTrevaskoApi::Requests(Operation operation) const {
  auto all = log_.All();
  // A request whose path fits no operation has an empty route and so appears in no operation's
  // list. One with the right path but the wrong method does appear, since Match still names the
  // operation.
  std::erase_if(all, [&](const RecordedRequest& request) { return request.route != ToString(operation); });
  return all;
}

int FakeTrevaskoApi::TlsConnectionCount() const { return server_->TlsConnectionCount(); }

// Returns a copy, so that callers can sign or build a bundle after the lock is gone.
std::optional<ApiSigningPolicy> FakeTrevaskoApi::FindPolicy(const std::string& projectSlug,
                                                            const std::string& signingPolicySlug) const {
  std::lock_guard lock(mutex_);
  for (const auto& policy : policies_) {
    if (policy.projectSlug == projectSlug && policy.signingPolicySlug == signingPolicySlug) return policy;
  }
  return std::nullopt;
}

FakeTrevaskoApi::Route FakeTrevaskoApi::Match(const std::string& method, const std::string& path) const {
  // The operation is set as soon as the path has the right shape, even when a problem is found as
  // well. Such a request is still logged under its operation and still uses up a scripted answer.
  Route route;
  if (path.rfind(options_.basePath, 0) != 0) {
    route.problem = "No operation at path '" + path + "'.";
    return route;
  }
  const auto pieces = Split(path.substr(options_.basePath.size()), '/');
  // A nullptr in the shape stands for any piece. With the base path "/a/", the path
  // "/a/v1/X/Cryptoki/MySigningPolicies" splits into four pieces, and "X" meets the nullptr.
  const auto is = [&](std::initializer_list<const char*> shape) {
    if (pieces.size() != shape.size()) return false;
    std::size_t i = 0;
    for (const char* piece : shape) {
      if (piece != nullptr && pieces[i] != piece) return false;
      ++i;
    }
    return true;
  };
  std::string expectedMethod;
  if (is({"v1", nullptr, "Cryptoki", "MySigningPolicies"})) {
    route.operation = Operation::MySigningPolicies;
    expectedMethod = "GET";
  } else if (is({"v1", nullptr, "SigningRequests", "SignHash"})) {
    route.operation = Operation::SignHash;
    expectedMethod = "POST";
  } else if (is({"v1", nullptr, "SigningRequests", nullptr, "X509Certificate", "Chain"})) {
    route.operation = Operation::GetX509CertificateChain;
    expectedMethod = "GET";
    route.signingRequestId = pieces[3];
  } else {
    route.problem = "No operation at path '" + path + "'.";
    return route;
  }
  // Each shape above has the organization id as its second piece, so the index is valid here.
  route.organizationId = pieces[1];
  // The first problem found is the one reported: a wrong method hides a malformed id.
  if (method != expectedMethod) {
    route.problem = std::string(ToString(*route.operation)) + " takes " + expectedMethod + ", not " + method + ".";
  } else if (!IsEscapedDataString(route.organizationId) || !IsLowerCaseGuid(route.organizationId)) {
    route.problem = "The organization id '" + route.organizationId + "' in the path is not a lower-case GUID.";
  } else if (route.operation == Operation::GetX509CertificateChain && !IsLowerCaseGuid(route.signingRequestId)) {
    route.problem = "The signing request id '" + route.signingRequestId + "' in the path is not a lower-case GUID.";
  }
  return route;
}

void FakeTrevaskoApi::Handle(const httplib::Request& request, httplib::Response& response,
                             const httplib::ContentReader& reader) {
  auto record = Record(request);
  const auto route = Match(request.method, record.path);
  if (route.operation) record.route = ToString(*route.operation);
  if (request.method != "GET" && request.method != "HEAD") ReadBody(request, reader, record);
  // Logging comes before the script, so that requests that are dropped or get a scripted answer
  // are recorded too; the index lets Refuse find the entry.
  const auto index = log_.Add(record);

  // A request without an operation has no script to ask; it takes a plain real step and ends in
  // the refusal below.
  const ScriptedResponse step = route.operation ? scripts_.at(*route.operation).Next() : ScriptedResponse::Real();
  // Acts when Handle returns, so it also delays the bodies of refusals and of 401 and 404 answers.
  // For a scripted answer its delay is zero, because Apply handles that body itself.
  const RealAnswerBodyDelay bodyDelay(step, response, stop_);
  if (route.operation) {
    if (step.delay.count() > 0 && !stop_.SleepFor(step.delay)) return;
    if (step.dropConnection) {
      DropConnection(request, step.cutEnd);
      return;
    }
    if (!step.real) {
      Apply(step.For(record), response, &stop_, &request);
      return;
    }
  }
  // Comes before the token check: a malformed path gets 400 even when the credentials are wrong
  // too.
  if (!route.problem.empty()) return Refuse(log_, index, route.problem, response);

  if (record.HeaderCount("Authorization") != 1 || record.Header("Authorization") != "Bearer " + options_.apiToken) {
    Apply(ScriptedResponse::Problem(401, "The bearer token is missing or wrong."), response);
    response.set_header("WWW-Authenticate", "Bearer");
    return;
  }
  // An unknown but well-formed organization id is a 404 and leaves the log entry without a
  // rejection.
  if (route.organizationId != options_.organizationId) {
    Apply(ScriptedResponse::Problem(404, "Organization '" + route.organizationId + "' is unknown."), response);
    return;
  }
  const std::string accept =
      route.operation == Operation::GetX509CertificateChain ? "application/x-pkcs7-certificates" : "application/json";
  if (record.HeaderCount("Accept") != 1 || record.Header("Accept") != accept)
    return Refuse(log_, index, "Expected exactly one header 'Accept: " + accept + "'.", response);

  // The operation is set here, because Match reports a problem whenever it leaves it empty and
  // such requests were refused above.
  switch (*route.operation) {
    case Operation::MySigningPolicies: return LookUp(record, index, response);
    case Operation::SignHash: return SignHash(record, index, response);
    case Operation::GetX509CertificateChain: return DownloadChain(route, response);
  }
}

void FakeTrevaskoApi::LookUp(const RecordedRequest& record, std::size_t index, httplib::Response& response) {
  std::optional<std::string> projectSlug, signingPolicySlug, includeGpgKeys;
  if (record.hasQuery) {
    // A lone "?" is refused, while a request with no query at all lists every policy unless
    // includeGpgKeys is required.
    if (record.query.empty()) return Refuse(log_, index, "A '?' without query parameters.", response);
    const std::vector<std::string> order{"projectSlug", "signingPolicySlug", "includeGpgKeys"};
    std::size_t next = 0;  // parameters must come in `order`, each at most once
    for (const auto& pair : Split(record.query, '&')) {
      const auto equals = pair.find('=');
      if (equals == std::string::npos) return Refuse(log_, index, "Query pair '" + pair + "' without '='.", response);
      const auto name = pair.substr(0, equals), raw = pair.substr(equals + 1);
      const auto position = std::find(order.begin(), order.end(), name) - order.begin();
      if (static_cast<std::size_t>(position) == order.size())
        return Refuse(log_, index, "Unknown query parameter '" + name + "'.", response);
      // One comparison finds both repeats and wrong order. After signingPolicySlug (position 1)
      // next is 2, so a later projectSlug (0) or a second signingPolicySlug (1) is refused.
      // Leaving a parameter out is fine.
      if (static_cast<std::size_t>(position) < next)
        return Refuse(log_, index, "Query parameter '" + name + "' repeated or out of order.", response);
      next = static_cast<std::size_t>(position) + 1;
      if (!IsEscapedDataString(raw))
        return Refuse(log_, index, "Query value '" + raw + "' is not escaped as a URI data string.", response);
      // Can be dereferenced because IsEscapedDataString is true only for text that decodes.
      const auto value = *PercentDecode(raw);
      (position == 0 ? projectSlug : position == 1 ? signingPolicySlug : includeGpgKeys) = value;
    }
  }
  // The value is only checked; it does not change which policies are listed.
  if (includeGpgKeys && *includeGpgKeys != "No" && *includeGpgKeys != "Yes" &&
      *includeGpgKeys != "YesWithDummyX509CertificateBytes")
    return Refuse(log_, index, "includeGpgKeys '" + *includeGpgKeys + "' is no member name.", response);
  if (!includeGpgKeys && options_.requireIncludeGpgKeys)
    return Refuse(log_, index, "The lookup lacks the query parameter includeGpgKeys.", response);

  // Starts as an array, so that a lookup without matches answers [] and not null.
  Json list = Json::array();
  {
    std::lock_guard lock(mutex_);
    for (const auto& policy : policies_) {
      // An absent parameter does not filter, and when both slugs are given a policy must match
      // both.
      if (projectSlug && policy.projectSlug != *projectSlug) continue;
      if (signingPolicySlug && policy.signingPolicySlug != *signingPolicySlug) continue;
      list.push_back(policy.ToJson());
    }
  }
  Json body;
  body["signingPolicies"] = list;
  response.status = 200;
  response.set_content(body.dump(), "application/json; charset=utf-8");
}

void FakeTrevaskoApi::SignHash(const RecordedRequest& record, std::size_t index, httplib::Response& response) {
  if (record.HeaderCount("Content-Type") != 1 || record.Header("Content-Type") != "application/json")
    return Refuse(log_, index, "Expected exactly 'Content-Type: application/json', got '" +
                                   record.Header("Content-Type") + "'.", response);
  // Has to be tested on the raw text, since the JSON parser skips a UTF-8 byte-order mark without
  // complaint.
  if (record.body.rfind("\xEF\xBB\xBF", 0) == 0) return Refuse(log_, index, "The body starts with a byte-order mark.", response);
  Json body;
  try {
    body = Json::parse(record.body);
  } catch (const nlohmann::json::exception& e) {
    return Refuse(log_, index, std::string("The body is not JSON: ") + e.what(), response);
  }
  // Follows the parse because IsCompact can only tell strings from tokens in valid JSON.
  if (!IsCompact(record.body)) return Refuse(log_, index, "The body is not compact JSON.", response);

  std::string problem = CheckMembers(body,
                                     {"description", "projectSlug", "signingPolicySlug", "signingPolicyId",
                                      "artifactConfigurationSlug", "artifactConfigurationId", "hashSigningData"},
                                     "The request");
  if (!problem.empty()) return Refuse(log_, index, problem, response);
  for (const char* name : {"description", "signingPolicyId", "artifactConfigurationSlug", "artifactConfigurationId"}) {
    if (!body[name].is_null()) return Refuse(log_, index, std::string("\"") + name + "\" must be null.", response);
  }
  if (!body["projectSlug"].is_string() || !body["signingPolicySlug"].is_string())
    return Refuse(log_, index, "\"projectSlug\" and \"signingPolicySlug\" must be texts.", response);

  const auto& data = body["hashSigningData"];
  problem = CheckMembers(data, {"hash", "signatureAlgorithm", "rsaOptions", "ecdsaOptions", "mldsaOptions", "metadata"},
                         "\"hashSigningData\"");
  if (!problem.empty()) return Refuse(log_, index, problem, response);
  // The type is tested first because get<std::string>() throws on a value that is not a string,
  // and no try block covers this line.
  const auto digest = data["hash"].is_string() ? Base64Decode(data["hash"].get<std::string>()) : std::nullopt;
  if (!digest) return Refuse(log_, index, "\"hash\" must be padded standard Base64.", response);
  const auto hash = HashForDigestSize(digest->size());
  if (!hash) return Refuse(log_, index, "\"hash\" of " + std::to_string(digest->size()) + " bytes is no SHA-2 digest.", response);
  if (data["signatureAlgorithm"] != "Rsa")
    return Refuse(log_, index, "\"signatureAlgorithm\" must be \"Rsa\"; got " + data["signatureAlgorithm"].dump() + ".", response);
  if (!data["ecdsaOptions"].is_null() || !data["mldsaOptions"].is_null())
    return Refuse(log_, index, "\"ecdsaOptions\" and \"mldsaOptions\" must be null.", response);

  const auto& metadata = data["metadata"];
  problem = CheckMembers(metadata, {"sourceProcess"}, "\"metadata\"");
  // The checks go from the outer object inwards and stop at the first problem, since an inner
  // member may be read only once its parent is known to have it.
  if (problem.empty()) problem = CheckMembers(metadata["sourceProcess"], {"operatingSystem", "commandLine", "user"}, "\"sourceProcess\"");
  if (problem.empty())
    problem = CheckMembers(metadata["sourceProcess"]["operatingSystem"], {"type", "version", "architecture"}, "\"operatingSystem\"");
  if (!problem.empty()) return Refuse(log_, index, problem, response);
  const auto& process = metadata["sourceProcess"];
  const auto& system = process["operatingSystem"];
  if (!process["commandLine"].is_string() || !process["user"].is_string() || !system["type"].is_string() ||
      !system["version"].is_string() || !system["architecture"].is_string())
    return Refuse(log_, index, "The source process members must be texts.", response);
  // The empty test is needed because find() of an empty string succeeds at position 0, which would
  // refuse every request.
  if (!options_.apiToken.empty() && process["commandLine"].get<std::string>().find(options_.apiToken) != std::string::npos)
    return Refuse(log_, index, "The command line in the metadata shows the API token.", response);

  const auto policy = FindPolicy(body["projectSlug"].get<std::string>(), body["signingPolicySlug"].get<std::string>());
  if (!policy) {
    Apply(ScriptedResponse::Problem(404, "No signing policy '" + body["projectSlug"].get<std::string>() + "/" +
                                             body["signingPolicySlug"].get<std::string>() + "' for this user."),
          response);
    return;
  }
  const auto& rsaOptions = data["rsaOptions"];
  // The expected options depend on the type of the key, so they can be checked only once the
  // policy is found. An unknown policy therefore gives 404 whatever they contain.
  if (IsRsa(policy->key.Type())) {
    problem = CheckMembers(rsaOptions, {"paddingMode", "hashAlgorithmOid", "hashAlgorithmName"}, "\"rsaOptions\"");
    if (!problem.empty()) return Refuse(log_, index, problem, response);
    // The hash name must fit the digest: 48 bytes of "hash" require "Sha384".
    if (rsaOptions["paddingMode"] != "Pss" || !rsaOptions["hashAlgorithmOid"].is_null() ||
        rsaOptions["hashAlgorithmName"] != RsaHashName(*hash))
      return Refuse(log_, index, "\"rsaOptions\" must be {\"paddingMode\":\"Pss\",\"hashAlgorithmOid\":null,"
                                 "\"hashAlgorithmName\":\"" + std::string(RsaHashName(*hash)) + "\"}; got " +
                                     rsaOptions.dump() + ".", response);
  } else if (!rsaOptions.is_null()) {
    return Refuse(log_, index, "\"rsaOptions\" must be null for an EC key.", response);
  }

  const auto signature = SignDigest(policy->key, *digest, *hash);
  const auto id = NewGuid();
  {
    // The request is stored before the answer is written, so a client can ask for the chain as
    // soon as it has the id. Signing was done before the lock was taken.
    std::lock_guard lock(mutex_);
    signingRequests_[id] = {policy->projectSlug, policy->signingPolicySlug};
    signingRequestIds_.push_back(id);
  }
  Json result;
  result["signingRequestId"] = id;
  result["hashSigningData"] = Json{{"hash", Base64Encode(*digest)}};
  result["hashSigningResult"] = Json{{"signature", Base64Encode(signature)}};
  result["webLink"] = ("https://127.0.0.1:" + std::to_string(server_->Port())) + "/signing-requests/" + id;
  response.status = 201;
  response.set_content(result.dump(), "application/json; charset=utf-8");
}

void FakeTrevaskoApi::DownloadChain(const Route& route, httplib::Response& response) {
  std::optional<std::pair<std::string, std::string>> slugs;
  {
    // The slugs are copied out and the lock released before FindPolicy, which locks the same
    // mutex.
    std::lock_guard lock(mutex_);
    if (auto it = signingRequests_.find(route.signingRequestId); it != signingRequests_.end()) slugs = it->second;
  }
  // The policy is looked up at download time, so an id also gives 404 when no policy has its
  // slugs, as can happen after AddSigningRequest.
  const auto policy = slugs ? FindPolicy(slugs->first, slugs->second) : std::nullopt;
  if (!policy) {
    Apply(ScriptedResponse::Problem(404, "Signing request '" + route.signingRequestId + "' is unknown."), response);
    return;
  }
  const auto bundle = MakePkcs7Bundle(policy->bundle);
  response.status = 200;
  // Built from the iterator range, so that zero bytes in the binary bundle do not cut the body
  // short.
  response.set_content(std::string(bundle.begin(), bundle.end()), "application/x-pkcs7-certificates");
}

}  // namespace testsupport
