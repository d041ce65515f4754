#pragma once

// Plays Notation against an installed copy of the plugin: the plugin directory layout of an
// empty XDG_CONFIG_HOME, the two ways `notation plugin install` puts the executable there, the
// three requests as Notation writes them and the checks Notation makes on every answer.
//
//   auto plugin = acceptance::InstalledPlugin::Install(acceptance::InstallKind::Direct);
//   acceptance::NotationHost host(*plugin, environment);
//   host.GetPluginMetadata();                            // throws NotationFailure on a bad answer
//   auto signed = host.Sign("my-project/my-policy");    // describe-key, then generate-signature

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/Process.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestCa.hpp"

namespace acceptance {

// What Notation reports when the plugin's answer breaks the contract.
class NotationFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class InstallKind {
  Direct,   // the built executable copied into the plugin directory
  Archive,  // the release archive named by TREVASKO_ACCEPTANCE_ARCHIVE, checked and extracted
};
const char* ToString(InstallKind kind);
inline void PrintTo(InstallKind kind, std::ostream* out) { *out << ToString(kind); }

inline constexpr const char* kArchiveVariable = "TREVASKO_ACCEPTANCE_ARCHIVE";
inline constexpr const char* kPluginName = "trevasko";

// A plugin installed into "<XDG_CONFIG_HOME>/notation/plugins/trevasko/notation-trevasko" of a
// fresh, otherwise empty XDG_CONFIG_HOME; removed with the object.
class InstalledPlugin {
 public:
  // Throws std::runtime_error when the installation fails (a bad checksum, an archive that
  // holds anything but the one executable, ...). For Archive, the archive path comes from
  // TREVASKO_ACCEPTANCE_ARCHIVE and its checksum from "<archive>.sha256".
  static std::unique_ptr<InstalledPlugin> Install(InstallKind kind);

  const std::filesystem::path& ConfigHome() const { return configHome_; }
  std::filesystem::path Directory() const { return configHome_ / "notation" / "plugins" / kPluginName; }
  std::filesystem::path Executable() const { return Directory() / (std::string("notation-") + kPluginName); }

 private:
  InstalledPlugin();
  void InstallCopy(const std::filesystem::path& executable);
  void InstallArchive(const std::filesystem::path& archive);

  testsupport::TempDir dir_{"trevasko-notation-home"};
  std::filesystem::path configHome_;
};

// One key spec with what Notation derives from it.
struct KeyCase {
  std::string keySpec;           // "RSA-3072"
  testsupport::KeyType keyType;  // the key the fake servers sign with
  std::string hashAlgorithm;     // Notation's choice for the key spec: "SHA-384"
  testsupport::HashAlgorithm hash;
  std::string signingAlgorithm;  // what the answer must report: "RSASSA-PSS-SHA-384"
  std::string jwsAlgorithm;      // the "alg" of the JWS protected header: "PS384"
};
// The six key specs of the contract.
const std::vector<KeyCase>& KeyCases();
const KeyCase& KeyCaseFor(const std::string& keySpec);

using PluginConfig = std::map<std::string, std::string>;

struct SignatureOutcome {
  std::string keySpec;
  std::string signingAlgorithm;
  std::vector<testsupport::Bytes> chain;  // DER, leaf first
  testsupport::Bytes signingInput;        // what was signed
  testsupport::Bytes signature;
};

// A JWS signing input as Notation builds one for a manifest descriptor:
// base64url(protected header JSON) "." base64url(payload JSON).
std::string JwsSigningInput(const KeyCase& keyCase);

class NotationHost {
 public:
  // `environment` is the plugin's whole environment (XDG_CONFIG_HOME is set to the plugin's).
  NotationHost(const InstalledPlugin& plugin, testsupport::Environment environment);
  // Runs the plugin through `launcher` ({"/usr/sbin/chroot", root}: `executable` is then the
  // plugin's path inside the root); `environment` is the whole environment, XDG_CONFIG_HOME included.
  NotationHost(std::vector<std::string> launcher, std::filesystem::path executable, testsupport::Environment environment);

  // Runs the installed plugin with one command word and a request on standard input.
  testsupport::RunResult Invoke(const std::string& command, const std::string& request = {}) const;

  // get-plugin-metadata with Notation's checks; returns the document.
  nlohmann::json GetPluginMetadata() const;
  // describe-key with Notation's checks; returns the key spec.
  std::string DescribeKey(const std::string& keyId, const std::optional<PluginConfig>& pluginConfig = {}) const;
  // generate-signature for the key spec with the hash Notation picks for it, and Notation's
  // checks on the answer (key id, chain, leaf key, signature, signing algorithm).
  SignatureOutcome GenerateSignature(const std::string& keyId, const std::string& keySpec,
                                     const std::optional<PluginConfig>& pluginConfig = {}) const;
  // What `notation sign` does with a plugin key: metadata, describe-key, generate-signature.
  SignatureOutcome Sign(const std::string& keyId, const std::optional<PluginConfig>& pluginConfig = {}) const;

  // The request documents as Notation writes them.
  static std::string DescribeKeyRequest(const std::string& keyId, const std::optional<PluginConfig>& pluginConfig);
  static std::string GenerateSignatureRequest(const std::string& keyId, const KeyCase& keyCase,
                                              const std::string& signingInput,
                                              const std::optional<PluginConfig>& pluginConfig);

 private:
  nlohmann::json Expect(const std::string& command, const std::string& request) const;

  std::vector<std::string> launcher_;
  std::filesystem::path executable_;
  testsupport::Environment environment_;
};

// Runs a helper program of the test (tar, readelf, ...) with a minimal environment; a failure to
// run it or a non-zero exit code throws.
testsupport::RunResult RunTool(std::vector<std::string> argv);

}  // namespace acceptance
