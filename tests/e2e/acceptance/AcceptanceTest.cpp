// Notation's side of the contract, against the plugin as `notation plugin install` leaves it: the
// three requests in Notation's order and Notation's checks on every answer, for each key spec in
// both modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/e2e/acceptance/NotationHost.hpp"
#include "tests/support/Channel.hpp"
#include "tests/support/FakeSignService.hpp"
#include "tests/support/FakeTrevaskoApi.hpp"

namespace {

using acceptance::InstallKind;
using acceptance::KeyCase;
using acceptance::NotationHost;

// The cast through unsigned char matters: std::tolower is undefined for negative values other than
// EOF, which a plain char can hold.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Each test runs once per way of installing the plugin, with the kind as its parameter.
class AcceptanceTest : public ::testing::TestWithParam<InstallKind> {
 protected:
  void SetUp() override {
    // Skipping in SetUp returns at once and keeps the test body from running, so plugin_ stays
    // null without being used. The Direct kind does not depend on the variable.
    if (GetParam() == InstallKind::Archive && std::getenv(acceptance::kArchiveVariable) == nullptr)
      GTEST_SKIP() << "set " << acceptance::kArchiveVariable << " to the release archive (scripts/acceptance does)";
    plugin_ = acceptance::InstalledPlugin::Install(GetParam());
    caBundle_ = ca_.WriteCaBundle(dir_ / "ca.pem");
  }

  // The clean environment of one Notation run: HOME and TMPDIR of the test, the test CA trusted.
  testsupport::Environment Environment(const testsupport::Environment& extra = {}) const {
    // Entries of extra are assigned last and so override both the minimal environment and the CA
    // bundle.
    auto environment = testsupport::MinimalEnvironment(dir_);
    environment["SSL_CERT_FILE"] = caBundle_.string();
    for (const auto& [name, value] : extra) environment[name] = value;
    return environment;
  }

  testsupport::TempDir dir_{"trevasko-acceptance"};
  testsupport::TestCa ca_;
  std::filesystem::path caBundle_;
  std::unique_ptr<acceptance::InstalledPlugin> plugin_;
};

TEST_P(AcceptanceTest, MetadataPassesNotationsChecks) {
  NotationHost host(*plugin_, Environment());
  // The host reports a failed check by throwing. Catching it per request turns it into a test
  // failure with its text and, in the loops of the other tests, lets the remaining key specs run.
  try {
    auto metadata = host.GetPluginMetadata();
    EXPECT_EQ(metadata["name"], "trevasko");
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
}

TEST_P(AcceptanceTest, BackendModeSignsEveryKeySpec) {
  testsupport::FakeSignService signService(ca_);
  NotationHost host(*plugin_, Environment());
  for (const KeyCase& keyCase : acceptance::KeyCases()) {
    SCOPED_TRACE(keyCase.keySpec);
    const auto leaf = ca_.IssueLeaf(keyCase.keyType, "Acceptance " + keyCase.keySpec);
    const std::string certificateId = signService.AddCertificate(leaf.key);
    const std::vector<testsupport::Bytes> chain = {leaf.der, ca_.Intermediate().der, ca_.Root().der};
    // A channel directory per key spec keeps the outputs apart; sharing one would break the check
    // below for a single entry.
    const auto channel = dir_.MakeDir("channels/" + keyCase.keySpec);
    testsupport::WriteChannelInput(channel, testsupport::ChannelInput(signService, certificateId, leaf, chain));
    try {
      // In this mode the key id handed to the plugin is the path of the channel directory.
      auto outcome = host.Sign(channel.string());
      EXPECT_EQ(outcome.keySpec, keyCase.keySpec);
      EXPECT_EQ(outcome.chain, chain);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    // The calling side collects one success entry of the signature.
    auto entries = testsupport::ReadChannelOutput(channel);
    // Must be an ASSERT, since the lines below index the first entry. It also runs after a failed
    // signing, and then shows what the channel holds.
    ASSERT_EQ(entries.size(), 1u) << testsupport::ReadChannelOutputText(channel);
    EXPECT_EQ(entries[0]["Result"], "Ok");
    EXPECT_EQ(entries[0]["FunctionName"], "notation-plugin-signing");
    EXPECT_EQ(entries[0]["ErrorCode"], nullptr);
    EXPECT_EQ(entries[0]["SignServiceCertificateId"], certificateId);
  }
  // One signing request per key spec reached the sign service, none refused.
  auto requests = signService.Requests();
  EXPECT_EQ(requests.size(), acceptance::KeyCases().size());
  for (const auto& request : requests) EXPECT_EQ(request.rejection, "") << request.path;
}

TEST_P(AcceptanceTest, FrontendModeSignsEveryKeySpec) {
  testsupport::FakeTrevaskoApi api(ca_);
  const std::vector<testsupport::Bytes> intermediateAndRoot = {ca_.Intermediate().der, ca_.Root().der};
  std::size_t rotation = 0;
  for (const KeyCase& keyCase : acceptance::KeyCases()) {
    const auto leaf = ca_.IssueLeaf(keyCase.keyType, "Acceptance " + keyCase.keySpec);
    // The service's bundle comes in any order; Notation gets it leaf first.
    std::vector<testsupport::Bytes> bundle = {leaf.der, ca_.Intermediate().der, ca_.Root().der};
    // Successive key specs start the bundle at a different certificate: shift 0 gives leaf,
    // intermediate, root; shift 1 gives intermediate, root, leaf; shift 2 gives root, leaf,
    // intermediate; then it repeats.
    std::rotate(bundle.begin(), bundle.begin() + static_cast<long>(rotation++ % bundle.size()), bundle.end());
    // The policy is registered under the lower-case key spec, and the key id passed to Sign below
    // must be built the same way to find it.
    api.AddSigningPolicy(testsupport::ApiSigningPolicy::For("acceptance", Lower(keyCase.keySpec), leaf, bundle));
  }
  struct Case {
    std::string name;
    testsupport::Environment environment;
    std::optional<acceptance::PluginConfig> pluginConfig;
  };
  // The second case leaves its environment empty, so its settings can reach the plugin only
  // through the plugin configuration.
  const std::vector<Case> cases = {
      {"settings from the environment",
       {{"TREVASKO_API_URL", api.ApiUrl()},
        {"TREVASKO_API_TOKEN", api.ApiToken()},
        {"TREVASKO_ORGANIZATION_ID", api.OrganizationId()}},
       std::nullopt},
      // `notation sign --plugin-config ApiUrl=... --plugin-config ...` passes them with every request.
      {"settings from --plugin-config",
       {},
       acceptance::PluginConfig{
           {"ApiUrl", api.ApiUrl()}, {"ApiToken", api.ApiToken()}, {"OrganizationId", api.OrganizationId()}}},
  };
  for (const auto& c : cases) {
    NotationHost host(*plugin_, Environment(c.environment));
    for (const KeyCase& keyCase : acceptance::KeyCases()) {
      SCOPED_TRACE(c.name + ", " + keyCase.keySpec);
      try {
        auto outcome = host.Sign("acceptance/" + Lower(keyCase.keySpec), c.pluginConfig);
        EXPECT_EQ(outcome.keySpec, keyCase.keySpec);
        // Guards the begin() + 1 below, which is invalid on an empty chain.
        ASSERT_EQ(outcome.chain.size(), 3u);
        // Only the tail is compared with known certificates; it must be in order whatever the
        // rotation of the bundle was.
        EXPECT_EQ(std::vector<testsupport::Bytes>(outcome.chain.begin() + 1, outcome.chain.end()), intermediateAndRoot);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
  }
  for (const auto& request : api.Requests()) EXPECT_EQ(request.rejection, "") << request.route << " " << request.path;
  // The factor 2 is the number of entries in cases: with four key specs, eight signing requests
  // would be expected. Adding a case means changing it.
  EXPECT_EQ(api.SigningRequestIds().size(), 2 * acceptance::KeyCases().size());
}

// The generator puts the install kind into the test name. GoogleTest requires these suffixes to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Installed, AcceptanceTest, ::testing::Values(InstallKind::Direct, InstallKind::Archive),
                         [](const ::testing::TestParamInfo<InstallKind>& param) { return std::string(acceptance::ToString(param.param)); });

}  // namespace
