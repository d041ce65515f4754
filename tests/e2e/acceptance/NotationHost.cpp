/*
 * Acts as the host side of the plugin protocol: it starts the plugin as a child process with a
 * command word and a JSON request, then turns a breach found in the answer into a NotationFailure.
 * InstalledPlugin lays out a temporary configuration tree, and NotationHost takes the executable
 * path and XDG_CONFIG_HOME from it. Requests run through Invoke, and Expect adds the exit code and
 * JSON checks that the typed commands build on. Sign chains them: the key spec that describe-key
 * reports selects, through KeyCaseFor, the hash and algorithm used to request and verify the
 * signature. Failures of the installation or of a helper tool are plain std::runtime_error
 * instead.
 */
#include "tests/e2e/acceptance/NotationHost.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/FakeServerScript.hpp"

namespace acceptance {
namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

constexpr const char* kTar = "/usr/bin/tar";

// Encodes with the standard alphabet first, then swaps the two characters that differ and strips
// the padding, as JWS requires. The bytes FB FF become "+/8=" and leave as "-_8".
std::string Base64Url(std::string_view text) {
  std::string encoded = testsupport::Base64Encode(Bytes(text.begin(), text.end()));
  for (char& c : encoded) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
  return encoded;
}

// Returns lower-case hexadecimal. InstallArchive compares it as text, so a checksum file with
// upper-case digits does not match.
std::string Sha256Hex(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  // The last, short read sets the fail bit but still delivers bytes, which is why the loop also
  // looks at gcount(). A file of 100000 bytes gives 65536, then a failed read with 34464, then a
  // failed read with 0, which ends the loop.
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(in.gcount()));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(context.get(), digest, &size);
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    // High half first, so that the byte 0x0A becomes "0a" and keeps its leading zero.
    text.push_back(hex[digest[i] >> 4]);
    text.push_back(hex[digest[i] & 15]);
  }
  return text;
}


// Empty lines are dropped, so each returned line has a first character; InstallArchive relies on
// that when it calls front().
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

X509Ptr ParseDer(const Bytes& der, std::size_t index) {
  // d2i_X509 moves p past what it consumed. Comparing p with the end of the buffer rejects a valid
  // certificate that is followed by extra bytes.
  const unsigned char* p = der.data();
  X509Ptr certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free);
  if (!certificate || p != der.data() + der.size())
    throw NotationFailure("certificateChain[" + std::to_string(index) + "] is not a DER X.509 certificate");
  return certificate;
}

// For messages only: a name that does not fit the buffer is cut to 511 characters.
std::string Subject(X509* certificate) {
  char buffer[512];
  X509_NAME_oneline(X509_get_subject_name(certificate), buffer, sizeof buffer);
  return buffer;
}

// Notation's checks of a signing chain: leaf first, each certificate issued (and signed) by the
// next, the last one self-signed, the issuers certificate authorities, the leaf able to sign.
void CheckChain(const std::vector<X509Ptr>& chain) {
  // Must come first, since back() and front() below need at least one element.
  if (chain.empty()) throw NotationFailure("certificate chain is empty");
  // Walks the neighbouring pairs: three certificates give (0,1) and (1,2). A single certificate
  // skips the loop and has to pass as self-signed further down.
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    X509* child = chain[i].get();
    X509* issuer = chain[i + 1].get();
    // X509_check_issued compares names and extensions but not the signature, so X509_verify has to
    // follow. X509_verify can return a negative value on an error, hence the comparison with 1.
    if (X509_check_issued(issuer, child) != X509_V_OK || X509_verify(child, X509_get0_pubkey(issuer)) != 1)
      throw NotationFailure("certificate " + Subject(child) + " is not issued by the next one, " + Subject(issuer));
    if (X509_check_ca(issuer) <= 0) throw NotationFailure(Subject(issuer) + " is not a certificate authority");
  }
  // In a longer chain this certificate has already passed the authority check as the issuer of its
  // predecessor; in a chain of one it is not asked to be an authority.
  X509* last = chain.back().get();
  if (X509_check_issued(last, last) != X509_V_OK || X509_verify(last, X509_get0_pubkey(last)) != 1)
    throw NotationFailure("the last certificate " + Subject(last) + " is not self-signed");
  X509* leaf = chain.front().get();
  // OpenSSL reports all usage bits as set when the certificate has no key usage extension, so such
  // a leaf passes.
  if ((X509_get_key_usage(leaf) & KU_DIGITAL_SIGNATURE) == 0)
    throw NotationFailure("the leaf certificate does not allow digital signatures");
  // X509_cmp_current_time returns 0 for a time it cannot read. Both comparisons include 0, so an
  // unreadable date counts as not valid.
  for (const auto& certificate : chain)
    if (X509_cmp_current_time(X509_get0_notBefore(certificate.get())) >= 0 ||
        X509_cmp_current_time(X509_get0_notAfter(certificate.get())) <= 0)
      throw NotationFailure(Subject(certificate.get()) + " is not valid now");
}

// The key spec that the leaf's public key stands for, as Notation extracts it.
std::string KeySpecOfLeaf(X509* leaf) {
  // Borrowed from the certificate: it must not be freed and lives as long as the leaf.
  EVP_PKEY* key = X509_get0_pubkey(leaf);
  if (key == nullptr) throw NotationFailure("the leaf certificate has no readable public key");
  int bits = EVP_PKEY_get_bits(key);
  switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
      // Any other RSA size leaves the switch and ends in the throw at the bottom, as an unknown
      // curve or key type does.
      if (bits == 2048 || bits == 3072 || bits == 4096) return "RSA-" + std::to_string(bits);
      break;
    case EVP_PKEY_EC: {
      char curve[64] = {};
      std::size_t length = 0;
      // OpenSSL answers with its own curve names, which is why P-256 is compared as "prime256v1".
      if (EVP_PKEY_get_group_name(key, curve, sizeof curve, &length) != 1) break;
      std::string name = curve;
      if (name == "prime256v1") return "EC-256";
      if (name == "secp384r1") return "EC-384";
      if (name == "secp521r1") return "EC-521";
      break;
    }
    default:
      break;
  }
  throw NotationFailure("the leaf certificate's key is of no supported key spec");
}

// A missing member and one of another type fail alike. An empty string passes; callers that need
// text check for it themselves.
std::string RequireString(const nlohmann::json& document, const std::string& member, const std::string& command) {
  auto it = document.find(member);
  if (it == document.end() || !it->is_string()) throw NotationFailure(command + ": member '" + member + "' is missing or no string");
  return it->get<std::string>();
}

// An empty array passes. For certificateChain it is CheckChain that refuses it.
std::vector<std::string> RequireStrings(const nlohmann::json& document, const std::string& member,
                                        const std::string& command) {
  auto it = document.find(member);
  if (it == document.end() || !it->is_array()) throw NotationFailure(command + ": member '" + member + "' is missing or no array");
  std::vector<std::string> values;
  for (const auto& value : *it) {
    if (!value.is_string()) throw NotationFailure(command + ": '" + member + "' holds a value that is no string");
    values.push_back(value.get<std::string>());
  }
  return values;
}

// `what` only names the value in the failure message, for instance "certificateChain[1]".
Bytes RequireBase64(const std::string& text, const std::string& what) {
  auto bytes = testsupport::Base64Decode(text);
  if (!bytes) throw NotationFailure(what + " is not standard Base64");
  return *bytes;
}

// pluginConfig must hold a value, which both callers test first. An empty map gives {}, whereas an
// absent one makes the callers leave the member out.
nlohmann::json PluginConfigJson(const std::optional<PluginConfig>& pluginConfig) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : *pluginConfig) object[key] = value;
  return object;
}

}  // namespace

testsupport::RunResult RunTool(std::vector<std::string> argv) {
  // Has to outlive the run, since the tool's environment is built on this directory.
  testsupport::TempDir scratch("trevasko-tool");
  testsupport::RunOptions options;
  // argv is moved from here on, so the failure message below reads options.argv[0].
  options.argv = std::move(argv);
  options.environment = testsupport::MinimalEnvironment(scratch);
  options.stdinMode = testsupport::StdinMode::DevNull;
  auto result = testsupport::Run(options);
  if (result.exitCode != 0) throw std::runtime_error(options.argv[0] + " failed: " + testsupport::Describe(result));
  return result;
}

const char* ToString(InstallKind kind) { return kind == InstallKind::Direct ? "Direct" : "Archive"; }

// dir_ is declared before configHome_ and therefore exists when MakeDir is called on it.
InstalledPlugin::InstalledPlugin() : configHome_(dir_.MakeDir("xdg-config")) {}

std::unique_ptr<InstalledPlugin> InstalledPlugin::Install(InstallKind kind) {
  // The constructor is private, so std::make_unique cannot be used. When a step below throws, the
  // pointer destroys the half-finished installation.
  std::unique_ptr<InstalledPlugin> plugin(new InstalledPlugin());
  if (kind == InstallKind::Direct) {
    plugin->InstallCopy(TREVASKO_PLUGIN_PATH);
  } else {
    const char* archive = std::getenv(kArchiveVariable);
    // An empty variable counts as unset, so a missing archive is reported here by the variable's
    // name.
    if (archive == nullptr || *archive == '\0') throw std::runtime_error(std::string(kArchiveVariable) + " is not set");
    plugin->InstallArchive(archive);
  }
  return plugin;
}

void InstalledPlugin::InstallCopy(const fs::path& executable) {
  fs::create_directories(Directory());
  fs::copy_file(executable, Executable(), fs::copy_options::overwrite_existing);
  // Sets the mode explicitly, so that it depends neither on the source file nor on the umask.
  fs::permissions(Executable(), fs::perms(0755));
}

// As `notation plugin install --file <archive> --sha256sum <hex>` does: the checksum first, then
// only regular files without directories, exactly the plugin executable, whose metadata must
// name the plugin before anything lands in the plugin directory.
void InstalledPlugin::InstallArchive(const fs::path& archive) {
  // Appends to the whole name: "x.tar.gz" is paired with "x.tar.gz.sha256".
  const fs::path checksumFile = archive.string() + ".sha256";
  std::istringstream checksumLine(testsupport::ReadFile(checksumFile));
  std::string expected, fileName;
  // Expects the digest, white space, then the file name. A name that itself contains a space would
  // be cut at it and refused below.
  checksumLine >> expected >> fileName;
  if (fileName != archive.filename().string())
    throw std::runtime_error(checksumFile.string() + " names '" + fileName + "', not " + archive.filename().string());
  if (expected != Sha256Hex(archive)) throw std::runtime_error("SHA-256 of " + archive.string() + " does not match " + checksumFile.string());

  const std::string executableName = Executable().filename().string();
  // The verbose listing starts each line with the entry's type, the plain one gives the bare name.
  // They are paired by index, so their line counts have to agree.
  auto listing = Lines(RunTool({kTar, "-tvzf", archive.string()}).stdoutText);
  auto names = Lines(RunTool({kTar, "-tzf", archive.string()}).stdoutText);
  if (listing.size() != names.size()) throw std::runtime_error("cannot list " + archive.string());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // tar prints '-' for a regular file; a directory shows 'd' and a symbolic link 'l'.
    if (listing[i].front() != '-') throw std::runtime_error("archive entry '" + names[i] + "' is no regular file");
    if (names[i].find('/') != std::string::npos || names[i] == "..")
      throw std::runtime_error("archive entry '" + names[i] + "' is not at the archive root");
  }
  // Compares the whole list, so a missing executable, an additional file and the same name stored
  // twice are all refused.
  if (names != std::vector<std::string>{executableName})
    throw std::runtime_error("the archive must hold exactly " + executableName);

  // A sibling of the configuration home, so nothing unpacked shows up in the plugin directory
  // before it has been checked.
  const fs::path staging = dir_.MakeDir("staging");
  // Without --no-same-owner, tar run as root would give the file the owner recorded in the
  // archive.
  RunTool({kTar, "-xzf", archive.string(), "-C", staging.string(), "--no-same-owner"});
  const fs::path staged = staging / executableName;
  struct stat info {};
  // The execute bit has to be checked on the staged file, because InstallCopy sets 0755 and would
  // hide its absence.
  if (::stat(staged.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0)
    throw std::runtime_error(executableName + " in the archive is not an executable file");
  InstallCopy(staged);
  fs::remove_all(staging);
}

const std::vector<KeyCase>& KeyCases() {
  using testsupport::HashAlgorithm;
  using testsupport::KeyType;
  // Built on the first call and kept until the program ends, so references handed out by
  // KeyCaseFor stay valid. The text in hashAlgorithm goes into the request and `hash` into the
  // verification, so the two must agree in each row.
  static const std::vector<KeyCase> cases = {
      {"RSA-2048", KeyType::Rsa2048, "SHA-256", HashAlgorithm::Sha256, "RSASSA-PSS-SHA-256", "PS256"},
      {"RSA-3072", KeyType::Rsa3072, "SHA-384", HashAlgorithm::Sha384, "RSASSA-PSS-SHA-384", "PS384"},
      {"RSA-4096", KeyType::Rsa4096, "SHA-512", HashAlgorithm::Sha512, "RSASSA-PSS-SHA-512", "PS512"},
      {"EC-256", KeyType::EcP256, "SHA-256", HashAlgorithm::Sha256, "ECDSA-SHA-256", "ES256"},
      {"EC-384", KeyType::EcP384, "SHA-384", HashAlgorithm::Sha384, "ECDSA-SHA-384", "ES384"},
      {"EC-521", KeyType::EcP521, "SHA-512", HashAlgorithm::Sha512, "ECDSA-SHA-512", "ES512"},
  };
  return cases;
}

// An unknown spec is a NotationFailure because the value can come straight from the plugin's
// describe-key answer.
const KeyCase& KeyCaseFor(const std::string& keySpec) {
  for (const auto& keyCase : KeyCases())
    if (keyCase.keySpec == keySpec) return keyCase;
  throw NotationFailure("unsupported key spec '" + keySpec + "'");
}

std::string JwsSigningInput(const KeyCase& keyCase) {
  // ordered_json keeps the members in insertion order. Time and digest are constants, so equal key
  // cases give byte-identical signing inputs, and two cases differ only in "alg".
  nlohmann::ordered_json header;
  header["alg"] = keyCase.jwsAlgorithm;
  header["crit"] = {"io.cncf.notary.signingScheme"};
  header["cty"] = "application/vnd.cncf.notary.payload.v1+json";
  header["io.cncf.notary.signingScheme"] = "notary.x509";
  header["io.cncf.notary.signingTime"] = "2024-05-06T07:08:09Z";
  nlohmann::ordered_json payload;
  payload["targetArtifact"] = {
      {"mediaType", "application/vnd.oci.image.manifest.v1+json"},
      {"digest", "sha256:5b0bcabd1ed22e9fb1310cf6c2dec7cdef19f0ad69efa1f392e94a4333501270"},
      {"size", 528},
  };
  return Base64Url(header.dump()) + "." + Base64Url(payload.dump());
}

// Copies the paths but does not own the installation: the InstalledPlugin must live as long as the
// host is used. Its configuration home replaces an XDG_CONFIG_HOME already in `environment`.
NotationHost::NotationHost(const InstalledPlugin& plugin, testsupport::Environment environment)
    : executable_(plugin.Executable()), environment_(std::move(environment)) {
  environment_["XDG_CONFIG_HOME"] = plugin.ConfigHome().string();
}

NotationHost::NotationHost(std::vector<std::string> launcher, std::filesystem::path executable,
                           testsupport::Environment environment)
    : launcher_(std::move(launcher)), executable_(std::move(executable)), environment_(std::move(environment)) {}

testsupport::RunResult NotationHost::Invoke(const std::string& command, const std::string& request) const {
  testsupport::RunOptions options;
  // launcher_ is empty after the first constructor, so argv is then just the executable and the
  // command. With a chroot launcher it becomes chroot, root, executable, command.
  options.argv = launcher_;
  options.argv.insert(options.argv.end(), {executable_.string(), command});
  options.environment = environment_;
  options.stdinText = request;
  // The exit code is not judged here, so a test can look at a failed run itself.
  return testsupport::Run(options);
}

nlohmann::json NotationHost::Expect(const std::string& command, const std::string& request) const {
  auto result = Invoke(command, request);
  if (result.exitCode != 0) {
    // Notation reads the error document from standard error.
    std::string detail = result.stderrText;
    // detail is replaced only once both members have been read as strings. If the text is no JSON
    // or lacks a member, the exception is swallowed and the raw standard error stays in the
    // message.
    try {
      auto error = nlohmann::json::parse(result.stderrText);
      detail = error.at("errorCode").get<std::string>() + ": " + error.at("errorMessage").get<std::string>();
    } catch (const nlohmann::json::exception&) {
    }
    throw NotationFailure(command + " failed: " + detail + " (" + testsupport::Describe(result) + ")");
  }
  // The failure thrown for a non-object passes the handler below, because NotationFailure is no
  // nlohmann exception. parse() also rejects text after the document, so a stray line on standard
  // output fails the command.
  try {
    auto document = nlohmann::json::parse(result.stdoutText);
    if (!document.is_object()) throw NotationFailure(command + ": the response is no JSON object");
    return document;
  } catch (const nlohmann::json::exception& e) {
    throw NotationFailure(command + ": the response is not JSON: " + e.what() + "\n" + result.stdoutText);
  }
}

nlohmann::json NotationHost::GetPluginMetadata() const {
  const std::string command = "get-plugin-metadata";
  auto metadata = Expect(command, "{}");
  for (const char* member : {"name", "description", "version", "url"})
    if (RequireString(metadata, member, command).empty()) throw NotationFailure(command + ": empty " + member);
  const std::string name = RequireString(metadata, "name", command);
  // For ".../plugins/trevasko/notation-trevasko" this is "trevasko", which ties the reported name
  // to the directory and, below, to the file name.
  const std::string directoryName = executable_.parent_path().filename().string();
  if (name != directoryName)
    throw NotationFailure("plugin name '" + name + "' does not match the plugin directory '" + directoryName + "'");
  if (executable_.filename().string() != "notation-" + name)
    throw NotationFailure("executable name must be notation-" + name);
  // Accepts "1.2.3-rc.1+build5" but neither "v1.2.3" nor "1.02.3", whose second number has a
  // leading zero. It is static so that the pattern is compiled once.
  static const std::regex semver(
      R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?(?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?$)");
  const std::string version = RequireString(metadata, "version", command);
  if (!std::regex_match(version, semver)) throw NotationFailure("plugin version '" + version + "' is no SemVer");
  // The plugin may list further versions and capabilities; the checks just need the one that this
  // host uses to be among them.
  auto contracts = RequireStrings(metadata, "supportedContractVersions", command);
  if (std::find(contracts.begin(), contracts.end(), "1.0") == contracts.end())
    throw NotationFailure("contract version mismatch: the plugin does not support 1.0");
  auto capabilities = RequireStrings(metadata, "capabilities", command);
  if (std::find(capabilities.begin(), capabilities.end(), "SIGNATURE_GENERATOR.RAW") == capabilities.end())
    throw NotationFailure("the plugin lacks the capability SIGNATURE_GENERATOR.RAW");
  return metadata;
}

std::string NotationHost::DescribeKeyRequest(const std::string& keyId, const std::optional<PluginConfig>& pluginConfig) {
  nlohmann::ordered_json request;
  request["contractVersion"] = "1.0";
  request["keyId"] = keyId;
  // Left out altogether when absent, which is a different request from one with an empty object.
  if (pluginConfig) request["pluginConfig"] = PluginConfigJson(pluginConfig);
  return request.dump();
}

std::string NotationHost::GenerateSignatureRequest(const std::string& keyId, const KeyCase& keyCase,
                                                   const std::string& signingInput,
                                                   const std::optional<PluginConfig>& pluginConfig) {
  nlohmann::ordered_json request;
  request["contractVersion"] = "1.0";
  request["keyId"] = keyId;
  if (pluginConfig) request["pluginConfig"] = PluginConfigJson(pluginConfig);
  request["keySpec"] = keyCase.keySpec;
  request["hashAlgorithm"] = keyCase.hashAlgorithm;
  // The whole signing input travels here, not its digest. The text is already Base64url and is
  // encoded once more, this time with the standard alphabet.
  request["payload"] = testsupport::Base64Encode(Bytes(signingInput.begin(), signingInput.end()));
  return request.dump();
}

std::string NotationHost::DescribeKey(const std::string& keyId, const std::optional<PluginConfig>& pluginConfig) const {
  const std::string command = "describe-key";
  auto response = Expect(command, DescribeKeyRequest(keyId, pluginConfig));
  const std::string responseKeyId = RequireString(response, "keyId", command);
  if (responseKeyId != keyId)
    throw NotationFailure("keyID in describeKey response '" + responseKeyId + "' does not match request '" + keyId + "'");
  const std::string keySpec = RequireString(response, "keySpec", command);
  // Called for its exception alone: a key spec outside the table must not be returned.
  KeyCaseFor(keySpec);
  return keySpec;
}

SignatureOutcome NotationHost::GenerateSignature(const std::string& keyId, const std::string& keySpec,
                                                 const std::optional<PluginConfig>& pluginConfig) const {
  const std::string command = "generate-signature";
  // Throws for an unsupported spec before the plugin is started.
  const KeyCase& keyCase = KeyCaseFor(keySpec);
  const std::string signingInput = JwsSigningInput(keyCase);
  auto response = Expect(command, GenerateSignatureRequest(keyId, keyCase, signingInput, pluginConfig));

  SignatureOutcome outcome;
  outcome.keySpec = keySpec;
  outcome.signingInput.assign(signingInput.begin(), signingInput.end());
  const std::string responseKeyId = RequireString(response, "keyId", command);
  if (responseKeyId != keyId)
    throw NotationFailure("keyID in generateSignature response '" + responseKeyId + "' does not match request '" + keyId + "'");
  outcome.signingAlgorithm = RequireString(response, "signingAlgorithm", command);
  if (outcome.signingAlgorithm != keyCase.signingAlgorithm)
    throw NotationFailure("signing algorithm '" + outcome.signingAlgorithm + "' in generateSignature response is not '" +
                          keyCase.signingAlgorithm + "'");
  outcome.signature = RequireBase64(RequireString(response, "signature", command), "signature");

  auto chainTexts = RequireStrings(response, "certificateChain", command);
  std::vector<X509Ptr> chain;
  // outcome.chain keeps the DER bytes and chain the parsed certificates under the same index,
  // since the checks need OpenSSL objects and VerifyPayload takes the bytes.
  for (std::size_t i = 0; i < chainTexts.size(); ++i) {
    outcome.chain.push_back(RequireBase64(chainTexts[i], "certificateChain[" + std::to_string(i) + "]"));
    chain.push_back(ParseDer(outcome.chain.back(), i));
  }
  // Also rules out an empty chain, which the two front() calls below depend on.
  CheckChain(chain);
  const std::string leafKeySpec = KeySpecOfLeaf(chain.front().get());
  // Catches a plugin that describes one key and signs with another, such as EC-256 announced but a
  // leaf on P-384.
  if (leafKeySpec != keySpec)
    throw NotationFailure("mismatched signing certificate: key spec " + leafKeySpec + " instead of " + keySpec);
  // Verifies against the signing input built here, so the answer cannot choose what its signature
  // is checked against.
  if (!testsupport::VerifyPayload(outcome.chain.front(), outcome.signingInput, outcome.signature, keyCase.hash))
    throw NotationFailure("signature returned by generateSignature cannot be verified with the leaf certificate");
  return outcome;
}

SignatureOutcome NotationHost::Sign(const std::string& keyId, const std::optional<PluginConfig>& pluginConfig) const {
  // Run for its checks; the document is not needed. A full signing starts the plugin three times,
  // one process per command.
  GetPluginMetadata();
  const std::string keySpec = DescribeKey(keyId, pluginConfig);
  return GenerateSignature(keyId, keySpec, pluginConfig);
}

}  // namespace acceptance
