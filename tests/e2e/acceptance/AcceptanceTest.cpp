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

[[maybe_unused]] std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

class AcceptanceTest : public ::testing::TestWithParam<InstallKind> {
 protected:
  void SetUp() override {
    if (GetParam() == InstallKind::Archive && std::getenv(acceptance::kArchiveVariable) == nullptr)
      GTEST_SKIP() << "set " << acceptance::kArchiveVariable << " to the release archive (scripts/acceptance does)";
    plugin_ = acceptance::InstalledPlugin::Install(GetParam());
    caBundle_ = ca_.WriteCaBundle(dir_ / "ca.pem");
  }

  // The clean environment of one Notation run: HOME and TMPDIR of the test, the test CA trusted.
  testsupport::Environment Environment(const testsupport::Environment& extra = {}) const {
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
    const auto channel = dir_.MakeDir("channels/" + keyCase.keySpec);
    testsupport::WriteChannelInput(channel, testsupport::ChannelInput(signService, certificateId, leaf, chain));
    try {
      auto outcome = host.Sign(channel.string());
      EXPECT_EQ(outcome.keySpec, keyCase.keySpec);
      EXPECT_EQ(outcome.chain, chain);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    // The calling side collects one success entry of the signature.
    auto entries = testsupport::ReadChannelOutput(channel);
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

INSTANTIATE_TEST_SUITE_P(Installed, AcceptanceTest, ::testing::Values(InstallKind::Direct, InstallKind::Archive),
                         [](const ::testing::TestParamInfo<InstallKind>& param) { return std::string(acceptance::ToString(param.param)); });

}  // namespace
