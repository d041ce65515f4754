// The release executable is self-contained: it needs nothing of the system but the C library
// (2.34 or later) and libgcc_s, links no code it never runs (zstd), and finds the trust store
// where other distributions keep it. It signs, as Notation expects, in a root that holds only
// those libraries, /etc/passwd, /etc/os-release and a CA bundle; in the same root without a
// bundle, the service's certificate is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

#include "tests/e2e/acceptance/NotationHost.hpp"
#include "tests/support/Channel.hpp"
#include "tests/support/FakeSignService.hpp"
#include "tests/support/FakeTrevaskoApi.hpp"

namespace {

namespace fs = std::filesystem;
using acceptance::InstallKind;
using acceptance::NotationHost;

constexpr const char* kChroot = "/usr/sbin/chroot";
constexpr const char* kPrettyName = "Red Hat Enterprise Linux 9.4 (Plow)";

// "x.y.z" as numbers, for comparing symbol versions.
std::vector<int> VersionNumbers(const std::string& text) {
  std::vector<int> numbers;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, '.');) numbers.push_back(std::stoi(part));
  return numbers;
}

// The shared libraries that the loader maps for the executable, as ldd names them: the paths
// a root needs so that the executable starts in it.
std::vector<fs::path> LoadedLibraries(const fs::path& executable) {
  std::vector<fs::path> libraries;
  std::istringstream lines(acceptance::RunTool({"/usr/bin/ldd", executable.string()}).stdoutText);
  static const std::regex library(R"(^\s*(?:\S+ => )?(/\S+) \(0x[0-9a-f]+\)$)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, library)) libraries.emplace_back(match[1].str());
  }
  return libraries;
}

// A root for chroot with nothing but what the plugin needs from a system: the libraries ldd
// lists, the password database, os-release of another distribution, a /tmp for the log files, a
// home, and the plugin where Notation installs it.
class MinimalRoot {
 public:
  explicit MinimalRoot(const fs::path& executable) {
    for (const auto& library : LoadedLibraries(executable)) Copy(library, library);
    Write("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    Write("/etc/group", "root:x:0:\n");
    Write("/etc/nsswitch.conf", "passwd: files\ngroup: files\n");
    Write("/etc/os-release", std::string("NAME=\"Red Hat Enterprise Linux\"\nVERSION_ID=\"9.4\"\nID=\"rhel\"\nPRETTY_NAME=\"") +
                                 kPrettyName + "\"\n");
    fs::create_directories(Inside("/tmp"));
    fs::permissions(Inside("/tmp"), fs::perms(01777));
    fs::create_directories(Inside("/home"));
    Copy(executable, kPluginPath);
    fs::permissions(Inside(kPluginPath), fs::perms(0755));
  }

  fs::path Inside(const fs::path& path) const { return dir_.Path() / path.relative_path(); }
  void Write(const fs::path& path, const std::string& text) const {
    fs::create_directories(Inside(path).parent_path());
    testsupport::WriteFile(Inside(path), text);
  }
  void Remove(const fs::path& path) const { fs::remove(Inside(path)); }

  NotationHost Host(const testsupport::Environment& extra = {}) const {
    testsupport::Environment environment{{"PATH", "/usr/bin:/bin"}, {"HOME", "/home"}, {"TMPDIR", "/tmp"},
                                         {"XDG_CONFIG_HOME", "/xdg"}};
    for (const auto& [name, value] : extra) environment[name] = value;
    return NotationHost({kChroot, dir_.Path().string()}, kPluginPath, environment);
  }

 private:
  static constexpr const char* kPluginPath = "/xdg/notation/plugins/trevasko/notation-trevasko";

  void Copy(const fs::path& from, const fs::path& to) const {
    fs::create_directories(Inside(to).parent_path());
    fs::copy_file(from, Inside(to), fs::copy_options::overwrite_existing);  // the file a link names, not the link
  }

  testsupport::TempDir dir_{"trevasko-root"};
};

class SelfContainedTest : public ::testing::TestWithParam<InstallKind> {
 protected:
  void SetUp() override {
    if (GetParam() == InstallKind::Archive && std::getenv(acceptance::kArchiveVariable) == nullptr)
      GTEST_SKIP() << "set " << acceptance::kArchiveVariable << " to the release archive (scripts/acceptance does)";
    plugin_ = acceptance::InstalledPlugin::Install(GetParam());
  }

  // chroot needs root; CI runs as root, so there the test must not skip.
  bool SkipUnlessRoot() {
    if (::geteuid() == 0) return false;
    if (std::getenv("CI") != nullptr) ADD_FAILURE() << "CI must run the chroot test as root";
    return true;
  }

  std::unique_ptr<acceptance::InstalledPlugin> plugin_;
  testsupport::TestCa ca_;
};

TEST_P(SelfContainedTest, NeedsOnlyTheCLibraryAndLibgcc) {
  const std::string executable = plugin_->Executable().string();
  std::set<std::string> needed;
  static const std::regex neededLine(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
  const std::string dynamic = acceptance::RunTool({"/usr/bin/readelf", "-d", "-W", executable}).stdoutText;
  for (std::sregex_iterator it(dynamic.begin(), dynamic.end(), neededLine), end; it != end; ++it) needed.insert((*it)[1]);
  EXPECT_EQ(needed, (std::set<std::string>{"ld-linux-x86-64.so.2", "libc.so.6", "libgcc_s.so.1", "libm.so.6"}));

  // Every symbol it takes from them is versioned, and no version is newer than glibc 2.34 (RHEL 9,
  // Ubuntu 22.04, Debian 12, Amazon Linux 2023) or the libgcc_s of GCC 7.
  const std::string symbols = acceptance::RunTool({"/usr/bin/objdump", "-T", "-w", executable}).stdoutText;
  static const std::regex undefined(R"(^[0-9a-f]+ (.{7}) \*UND\*\s+[0-9a-f]+\s+(\S+)\s+(\S+)$)");
  static const std::regex version(R"(\(?(GLIBC|GCC)_([0-9.]+)\)?)");
  std::istringstream lines(symbols);
  int checked = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, undefined)) continue;
    const bool weak = match[1].str()[1] == 'w';
    const std::string symbolVersion = match[2], name = match[3];
    std::smatch parts;
    if (!std::regex_match(symbolVersion, parts, version)) {
      EXPECT_TRUE(weak && symbolVersion == "Base") << name << " comes from no versioned library: " << line;
      continue;
    }
    ++checked;
    const auto limit = parts[1] == "GLIBC" ? VersionNumbers("2.34") : VersionNumbers("7.0.0");
    EXPECT_LE(VersionNumbers(parts[2]), limit) << name << " needs " << symbolVersion;
  }
  EXPECT_GT(checked, 0) << "no versioned symbol read from:\n" << symbols.substr(0, 2000);
}

// libcurl is built without zstd, which the plugin never asks for (it accepts gzip, deflate and
// br): none of zstd's code is linked in.
TEST_P(SelfContainedTest, LinksNoZstd) {
  const std::string symbols = acceptance::RunTool({"/usr/bin/nm", plugin_->Executable().string()}).stdoutText;
  ASSERT_NE(symbols.find(" T main\n"), std::string::npos) << "no symbol table read:\n" << symbols.substr(0, 2000);
  std::vector<std::string> zstd;
  std::istringstream lines(symbols);
  for (std::string line; std::getline(lines, line);) {
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find("zstd") != std::string::npos) zstd.push_back(line);
  }
  EXPECT_TRUE(zstd.empty()) << zstd.size() << " zstd symbols, the first: " << zstd.front();
}

TEST_P(SelfContainedTest, SignsInARootWithAnotherDistributionsTrustStore) {
  if (SkipUnlessRoot()) GTEST_SKIP() << "chroot needs root";
  MinimalRoot root(plugin_->Executable());
  testsupport::FakeSignService signService(ca_);
  testsupport::FakeTrevaskoApi api(ca_);
  const auto& keyCase = acceptance::KeyCaseFor("EC-384");
  const auto leaf = ca_.IssueLeaf(keyCase.keyType, "Self-contained " + keyCase.keySpec);
  const std::vector<testsupport::Bytes> chain = {leaf.der, ca_.Intermediate().der, ca_.Root().der};
  const std::string certificateId = signService.AddCertificate(leaf.key);
  api.AddSigningPolicy(testsupport::ApiSigningPolicy::For("release", "ec-384", leaf, chain));
  // Short time-outs, so that a refused certificate fails the test quickly.
  const testsupport::Environment backend{{"TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", "10"}};
  testsupport::Environment frontend = backend;
  frontend.insert({{"TREVASKO_API_URL", api.ApiUrl()},
                   {"TREVASKO_API_TOKEN", api.ApiToken()},
                   {"TREVASKO_ORGANIZATION_ID", api.OrganizationId()}});

  // RHEL's bundle, then Alpine's; the test CA is the only one in it.
  testsupport::TempDir dir("trevasko-ca");
  const std::string caPem = testsupport::ReadFile(ca_.WriteCaBundle(dir / "ca.pem"));
  const std::vector<std::pair<std::string, std::string>> bundles = {{"rhel", "/etc/pki/tls/certs/ca-bundle.crt"},
                                                                    {"alpine", "/etc/ssl/cert.pem"}};
  for (const auto& [distribution, bundle] : bundles) {
    SCOPED_TRACE(bundle);
    root.Write(bundle, caPem);
    const std::string channel = "/channels/" + distribution;
    testsupport::WriteChannelInput(root.Inside(channel), testsupport::ChannelInput(signService, certificateId, leaf, chain));
    try {
      EXPECT_EQ(root.Host(backend).Sign(channel).chain, chain);
      EXPECT_EQ(root.Host(frontend).Sign("release/ec-384").chain, chain);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    auto entries = testsupport::ReadChannelOutput(root.Inside(channel));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["Result"], "Ok");
    root.Remove(bundle);
  }
  // The plugin read the root's os-release: its User-Agent names the distribution.
  const auto signRequests = signService.Requests();
  const auto apiRequests = api.Requests();
  ASSERT_EQ(signRequests.size(), 2u);
  ASSERT_FALSE(apiRequests.empty());
  for (const auto& request : signRequests) EXPECT_EQ(request.rejection, "") << request.path;
  for (const auto& request : apiRequests) EXPECT_EQ(request.rejection, "") << request.route << " " << request.path;
  EXPECT_NE(signRequests.front().Header("User-Agent").find(kPrettyName), std::string::npos)
      << signRequests.front().Header("User-Agent");
  EXPECT_NE(apiRequests.front().Header("User-Agent").find(kPrettyName), std::string::npos)
      << apiRequests.front().Header("User-Agent");
}

TEST_P(SelfContainedTest, RefusesTheServiceInARootWithoutTrustStore) {
  if (SkipUnlessRoot()) GTEST_SKIP() << "chroot needs root";
  MinimalRoot root(plugin_->Executable());
  testsupport::FakeSignService signService(ca_);
  testsupport::FakeTrevaskoApi api(ca_);
  const auto leaf = ca_.IssueLeaf(testsupport::KeyType::EcP256);
  const std::vector<testsupport::Bytes> chain = {leaf.der, ca_.Intermediate().der, ca_.Root().der};
  testsupport::WriteChannelInput(root.Inside("/channel"),
                                 testsupport::ChannelInput(signService, signService.AddCertificate(leaf.key), leaf, chain));
  api.AddSigningPolicy(testsupport::ApiSigningPolicy::For("release", "ec-256", leaf, chain));
  // A refused certificate is a transport failure, retried until the total time-out.
  const testsupport::Environment timeouts{{"TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", "2"},
                                          {"TREVASKO_HTTP_REQUEST_TIMEOUT_IN_SECONDS", "1"}};
  testsupport::Environment frontend = timeouts;
  frontend.insert({{"TREVASKO_API_URL", api.ApiUrl()},
                   {"TREVASKO_API_TOKEN", api.ApiToken()},
                   {"TREVASKO_ORGANIZATION_ID", api.OrganizationId()}});

  struct Case {
    std::string name, command, request;
    testsupport::Environment environment;
  };
  const auto& keyCase = acceptance::KeyCaseFor("EC-256");
  const std::vector<Case> cases = {
      {"backend generate-signature", "generate-signature",
       NotationHost::GenerateSignatureRequest("/channel", keyCase, acceptance::JwsSigningInput(keyCase), std::nullopt), timeouts},
      {"frontend describe-key", "describe-key", NotationHost::DescribeKeyRequest("release/ec-256", std::nullopt), frontend},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = root.Host(c.environment).Invoke(c.command, c.request);
    EXPECT_EQ(result.exitCode, 1) << testsupport::Describe(result);
    EXPECT_EQ(result.stdoutText, "");
    EXPECT_EQ(nlohmann::json::parse(result.stderrText, nullptr, false),
              (nlohmann::json{{"errorCode", "TIMEOUT"},
                              {"errorMessage",
                               "Trevasko API call failed because the total timeout has been reached (last HTTP status code: "
                               "<none yet>)."}}))
        << result.stderrText;
  }
  // No request got through; every attempt failed on the certificate.
  EXPECT_TRUE(signService.Requests().empty());
  EXPECT_TRUE(api.Requests().empty());
  const std::string log = testsupport::ReadFile(root.Inside("/tmp/TrevaskoLogs/Trevasko.CryptoProviders.Notation.txt"));
  EXPECT_NE(log.find("SSL certificate problem: unable to get local issuer certificate"), std::string::npos) << log;
}

// Only a build whose plugin is the self-contained executable has these tests; a build that
// links the system's libraries (sanitizers, TREVASKO_SYSTEM_LIBS) leaves them out rather than
// skipping them.
#ifdef TREVASKO_PLUGIN_SELF_CONTAINED
INSTANTIATE_TEST_SUITE_P(Installed, SelfContainedTest, ::testing::Values(InstallKind::Direct, InstallKind::Archive),
                         [](const ::testing::TestParamInfo<InstallKind>& param) { return std::string(acceptance::ToString(param.param)); });
#else
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SelfContainedTest);
#endif

}  // namespace
