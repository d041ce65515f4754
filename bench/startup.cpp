// Start-up cost of the plugin: wall time (median, p90) and peak memory of each command run as
// Notation runs it, against a C program that does nothing.
//
//   bench_startup [plugin-path]        BENCH_RUNS=200 by default
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/Measure.hpp"
#include "tests/support/Channel.hpp"
#include "tests/support/FakeSignService.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestCa.hpp"

namespace {

struct Case {
  std::string label;
  bench::Child child;
};

struct Result {
  std::string label;
  bench::Summary summary;
  std::string unavailable;  // why the command was not measured, empty when it was
};

constexpr int kWarmUpRuns = 5;

Result Measure(const Case& c, int runs, const std::string& outPath, const std::string& errPath) {
  bench::Child probe = c.child;
  probe.stdoutPath = outPath;
  probe.stderrPath = errPath;
  const bench::Sample first = bench::RunChild(probe);
  if (first.exitCode != 0) {
    std::string why = bench::ReadText(errPath);
    if (why.size() > 300) why.resize(300);
    for (char& ch : why) if (ch == '\n') ch = ' ';
    return {c.label, {}, "exit code " + std::to_string(first.exitCode) + ": " + why};
  }
  for (int i = 0; i < kWarmUpRuns; ++i) bench::RunChild(c.child);
  std::vector<bench::Sample> samples;
  for (int i = 0; i < runs; ++i) samples.push_back(bench::RunChild(c.child));
  return {c.label, bench::Summarise(samples), {}};
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string plugin = argc > 1 ? argv[1] : TREVASKO_PLUGIN_PATH;
    const int runs = bench::RunsFrom("BENCH_RUNS", 200);

    testsupport::TempDir dir("trevasko-bench");
    testsupport::TestCa ca;
    testsupport::FakeSignService signService(ca);
    const auto leaf = ca.IssueLeaf(testsupport::KeyType::Rsa3072);
    const std::string certificateId = signService.AddCertificate(leaf.key);
    const auto channel = dir.MakeDir("channel");
    testsupport::WriteChannelInput(
        channel, testsupport::ChannelInput(signService, certificateId, leaf, {leaf.der, ca.Intermediate().der, ca.Root().der}));

    std::map<std::string, std::string> env{{"PATH", "/usr/local/bin:/usr/bin:/bin"},
                                           {"HOME", dir.MakeDir("home").string()},
                                           {"TMPDIR", dir.MakeDir("tmp").string()},
                                           {"SSL_CERT_FILE", ca.WriteCaBundle(dir / "ca.pem").string()}};
    const std::string metadataIn = dir.Write("metadata.json", R"({"contractVersion":"1.0"})").string();
    const std::string describeIn =
        dir.Write("describe.json", R"({"contractVersion":"1.0","keyId":")" + channel.string() + R"("})").string();
    const std::string signIn =
        dir.Write("sign.json", R"({"contractVersion":"1.0","keyId":")" + channel.string() +
                                   R"(","keySpec":"RSA-3072","hashAlgorithm":"SHA-384","payload":"eyJ0YXJnZXRBcnRpZmFjdCI6e319"})")
            .string();

    std::vector<Case> cases{
        {"noop (C baseline)", {{TREVASKO_BENCH_NOOP_PATH}, env}},
        {"get-plugin-metadata", {{plugin, "get-plugin-metadata"}, env, metadataIn}},
        {"describe-key (backend)", {{plugin, "describe-key"}, env, describeIn}},
        {"generate-signature (backend)", {{plugin, "generate-signature"}, env, signIn}},
    };

    for (auto& c : cases) {
      c.child.launcher = TREVASKO_BENCH_LAUNCH_PATH;
      c.child.reportPath = (dir / "report.txt").string();
    }

    std::printf("# start-up of %s, %d runs per command (+%d warm-up), loopback fake sign service, %s\n", plugin.c_str(),
                runs, kWarmUpRuns, bench::MachineLoad().c_str());
    std::vector<Result> results;
    for (const auto& c : cases) results.push_back(Measure(c, runs, (dir / "out.txt").string(), (dir / "err.txt").string()));

    const bench::Summary& base = results.front().summary;
    std::printf("%-30s %10s %10s %10s %12s %12s %12s %12s\n", "command", "median ms", "p90 ms", "cpu ms", "peak RSS MiB",
                "x noop time", "x noop cpu", "x noop RSS");
    for (const auto& r : results) {
      if (!r.unavailable.empty()) {
        std::printf("%-30s not available (%s)\n", r.label.c_str(), r.unavailable.c_str());
        continue;
      }
      const bench::Summary& s = r.summary;
      std::printf("%-30s %10.2f %10.2f %10.2f %12.1f %12.1f %12.1f %12.1f\n", r.label.c_str(), s.medianMs, s.p90Ms,
                  s.medianCpuMs, static_cast<double>(s.maxRssKiB) / 1024.0, s.medianMs / base.medianMs,
                  s.medianCpuMs / std::max(base.medianCpuMs, 0.001),
                  static_cast<double>(s.maxRssKiB) / static_cast<double>(base.maxRssKiB));
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_startup: %s\n", e.what());
    return 1;
  }
}
