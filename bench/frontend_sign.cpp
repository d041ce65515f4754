// Frontend generate-signature against the local fake REST API, next to the curl command line
// making the same two HTTPS requests (SignHash POST, chain GET) in one invocation. Also counts
// the TLS handshakes and the requests of each run at the fake.
//
//   bench_frontend_sign [plugin-path]        BENCH_RUNS=100 by default
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/Measure.hpp"
#include "tests/support/FakeTrevaskoApi.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/TestCa.hpp"

namespace {

using testsupport::FakeTrevaskoApi;

// The two slugs register the policy at the fake and are repeated in the plugin's key id and in
// curl's request body; all of them must agree for the fake to find the policy.
constexpr const char* kProject = "bench-project";
constexpr const char* kPolicy = "bench-policy";
constexpr int kWarmUpRuns = 3;

// Results of one series of runs. The maxima show a single run that opened extra connections or
// sent extra requests, which an average over many runs would hide.
struct Counted {
  std::vector<bench::Sample> samples;
  int maxHandshakes = 0, totalHandshakes = 0;
  int maxRequests = 0, totalRequests = 0;
  int failures = 0;
};

// Runs the child `runs` times and counts, per run, the new TLS connections and requests at the fake.
Counted RunCounted(const bench::Child& child, int runs, const FakeTrevaskoApi& api) {
  Counted counted;
  for (int i = 0; i < runs; ++i) {
    // The fake's counters keep growing over its lifetime, so each run is measured as the
    // difference between before and after. Runs must therefore not overlap, and the request list
    // must not be cleared during one.
    const int handshakes = api.TlsConnectionCount();
    const auto requests = static_cast<int>(api.Requests().size());
    bench::Sample sample = bench::RunChild(child);
    // A failed run is counted but its sample is kept, so its time still enters the medians.
    if (sample.exitCode != 0) ++counted.failures;
    const int newHandshakes = api.TlsConnectionCount() - handshakes;
    const int newRequests = static_cast<int>(api.Requests().size()) - requests;
    counted.totalHandshakes += newHandshakes;
    counted.maxHandshakes = std::max(counted.maxHandshakes, newHandshakes);
    counted.totalRequests += newRequests;
    counted.maxRequests = std::max(counted.maxRequests, newRequests);
    counted.samples.push_back(sample);
  }
  return counted;
}

// What went wrong with the last request at the fake, for the "not available" lines.
std::string LastProblem(const FakeTrevaskoApi& api, const std::string& errPath) {
  // The newest refusal by the fake is preferred, being more exact than the child's own message.
  // Only when nothing was refused does the start of the child's error output serve instead.
  const auto requests = api.Requests();
  for (auto it = requests.rbegin(); it != requests.rend(); ++it)
    if (!it->rejection.empty()) return "the fake refused " + it->route + ": " + it->rejection;
  std::string text = bench::ReadText(errPath);
  // Cut to 300 bytes and put on one line so that it fits inside a report line.
  if (text.size() > 300) text.resize(300);
  for (char& ch : text) if (ch == '\n') ch = ' ';
  return text;
}

// Handshakes and requests are averages per run: 150 handshakes in 100 runs print as 1.50. The
// column widths match the heading printed in main, and runs must not be zero.
void PrintRow(const char* label, const Counted& c, int runs) {
  const bench::Summary s = bench::Summarise(c.samples);
  std::printf("%-34s %10.2f %10.2f %10.2f %14.2f %14.2f %9d\n", label, s.medianMs, s.p90Ms, s.medianCpuMs,
              static_cast<double>(c.totalHandshakes) / runs, static_cast<double>(c.totalRequests) / runs, c.failures);
}

}  // namespace

// Prepares the fake and both commands, tries each once, then measures those that work. A command
// that does not work is reported and left out, and the exit status is still 0; an exception gives
// 1.
int main(int argc, char** argv) {
  try {
    const std::string plugin = argc > 1 ? argv[1] : TREVASKO_PLUGIN_PATH;
    const int runs = bench::RunsFrom("BENCH_RUNS", 100);

    testsupport::TempDir dir("trevasko-bench");
    testsupport::TestCa ca;
    FakeTrevaskoApi api(ca);
    // The key type has to agree with the keySpec in the plugin's input and with the RSA options in
    // curl's body.
    const auto leaf = ca.IssueLeaf(testsupport::KeyType::Rsa3072);
    api.AddSigningPolicy(
        testsupport::ApiSigningPolicy::For(kProject, kPolicy, leaf, {leaf.der, ca.Intermediate().der, ca.Root().der}));
    // Both clients get this bundle, the plugin through SSL_CERT_FILE and curl through --cacert,
    // because the fake's certificate comes from a test CA that the system does not know.
    const std::string caFile = ca.WriteCaBundle(dir / "ca.pem").string();
    const std::string out = (dir / "out.txt").string(), err = (dir / "err.txt").string();

    // The plugin, as Notation starts it for one signature.
    std::map<std::string, std::string> env{{"PATH", "/usr/local/bin:/usr/bin:/bin"},
                                           {"HOME", dir.MakeDir("home").string()},
                                           {"TMPDIR", dir.MakeDir("tmp").string()},
                                           {"SSL_CERT_FILE", caFile},
                                           {"TREVASKO_API_URL", api.ApiUrl()},
                                           {"TREVASKO_ORGANIZATION_ID", api.OrganizationId()},
                                           {"TREVASKO_API_TOKEN", api.ApiToken()}};
    // The key id is the project and policy slugs joined by a slash, here
    // bench-project/bench-policy.
    const std::string signIn =
        dir.Write("sign.json", std::string(R"({"contractVersion":"1.0","keyId":")") + kProject + "/" + kPolicy +
                                   R"(","keySpec":"RSA-3072","hashAlgorithm":"SHA-384","payload":"eyJ0YXJnZXRBcnRpZmFjdCI6e319"})")
            .string();
    // The map is the child's whole environment, since RunChild passes on nothing from this
    // process. The input file becomes its standard input.
    bench::Child pluginRun{{plugin, "generate-signature"}, env, signIn};

    // curl with the same two requests; the token is read from a file, not the command line.
    const std::string base = api.ApiUrl() + "v1/" + api.OrganizationId() + "/SigningRequests/";
    // One curl invocation cannot take the id for its second URL from the first answer, so a
    // signing request is registered in advance and its chain is fetched.
    const std::string chainUrl = base + api.AddSigningRequest(kProject, kPolicy) + "/X509Certificate/Chain";
    const std::string headers = dir.Write("auth.txt", "Authorization: Bearer " + api.ApiToken() + "\n").string();
    // 48 bytes is the length of a SHA-384 digest, matching the algorithm named in the body. The
    // content is filler.
    const testsupport::Bytes digest(48, 0x5a);
    const std::string body = dir.Write("body.json",
        std::string(R"({"description":null,"projectSlug":")") + kProject + R"(","signingPolicySlug":")" + kPolicy +
        R"(","signingPolicyId":null,"artifactConfigurationSlug":null,"artifactConfigurationId":null,)"
        R"("hashSigningData":{"hash":")" + testsupport::Base64Encode(digest) +
        R"(","signatureAlgorithm":"Rsa","rsaOptions":{"paddingMode":"Pss","hashAlgorithmOid":null,)"
        R"("hashAlgorithmName":"Sha384"},"ecdsaOptions":null,"mldsaOptions":null,"metadata":{"sourceProcess":)"
        R"({"operatingSystem":{"type":"Linux","version":"6","architecture":"X64"},"commandLine":"curl","user":"bench"}}}})").string();
    // --next starts a fresh set of options, which is why the CA file, the headers and --fail
    // appear twice. Keeping both requests in one process lets curl reuse the connection, and -w
    // prints the two status codes that the probe reports.
    bench::Child curlRun{{"curl", "-sS", "--fail", "--cacert", caFile, "-H", "@" + headers, "--json", "@" + body,
                                "-o", "/dev/null", "-w", "%{http_code} ", base + "SignHash", "--next", "-sS", "--fail",
                                "--cacert", caFile, "-H", "@" + headers, "-H", "Accept: application/x-pkcs7-certificates",
                                "-o", "/dev/null", "-w", "%{http_code}\n", chainUrl},
                               {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"HOME", dir.MakeDir("curl-home").string()}}};

    // Both timed by the small launcher, so that the size of this process does not count.
    for (bench::Child* child : {&pluginRun, &curlRun}) {
      child->launcher = TREVASKO_BENCH_LAUNCH_PATH;
      // Both commands can share one report file because runs follow one another and RunChild reads
      // the report before it returns.
      child->reportPath = (dir / "report.txt").string();
    }

    std::printf("# frontend generate-signature vs curl (SignHash POST + chain GET in one invocation), %d runs (+%d warm-up),"
                " HTTPS on 127.0.0.1, %s\n", runs, kWarmUpRuns, bench::MachineLoad().c_str());

    // The probe is a copy, so capturing its output in files does not change the measured command,
    // whose output goes to /dev/null.
    bench::Child probe = curlRun;
    probe.stdoutPath = out;
    probe.stderrPath = err;
    const bench::Sample curlProbe = bench::RunChild(probe);
    // Looks at every request recorded since the list was last cleared, not just the latest one.
    const auto refused = [&] {
      const auto requests = api.Requests();
      return std::any_of(requests.begin(), requests.end(), [](const auto& r) { return !r.rejection.empty(); });
    };
    // The exit code alone is not enough: a request the fake refused also disqualifies the command.
    const bool curlWorks = curlProbe.exitCode == 0 && !refused();
    if (!curlWorks)
      std::printf("curl: not usable here (exit code %d, statuses '%s': %s)\n", curlProbe.exitCode,
                  bench::ReadText(out).c_str(), LastProblem(api, err).c_str());

    probe = pluginRun;
    probe.stdoutPath = out;
    probe.stderrPath = err;
    // Without this, a refusal from curl's probe would count against the plugin, and curl's
    // requests would show up in the plugin's list below.
    api.ClearRequests();
    const bench::Sample pluginProbe = bench::RunChild(probe);
    const bool pluginWorks = pluginProbe.exitCode == 0 && !refused();
    if (pluginWorks) {
      std::printf("plugin requests per signature:");
      for (const auto& r : api.Requests()) std::printf(" %s %s", r.method.c_str(), r.route.c_str());
      std::printf("\n");
    } else {
      std::printf("frontend mode not available (%s)\n", LastProblem(api, err).c_str());
    }

    std::printf("%-34s %10s %10s %10s %14s %14s %9s\n", "run", "median ms", "p90 ms", "cpu ms", "TLS hs / run", "requests / run",
                "failures");
    Counted pluginCounted, curlCounted;
    if (pluginWorks) {
      // The result is dropped on purpose; these runs only warm file caches and the fake before the
      // measured series starts.
      RunCounted(pluginRun, kWarmUpRuns, api);
      pluginCounted = RunCounted(pluginRun, runs, api);
      PrintRow("plugin generate-signature", pluginCounted, runs);
    }
    if (curlWorks) {
      // Warmed up separately, directly before its own series, just as the plugin was.
      RunCounted(curlRun, kWarmUpRuns, api);
      curlCounted = RunCounted(curlRun, runs, api);
      PrintRow("curl (2 requests, one invocation)", curlCounted, runs);
    }
    if (pluginWorks && curlWorks) {
      const bench::Summary p = bench::Summarise(pluginCounted.samples), c = bench::Summarise(curlCounted.samples);
      // Values below 1 mean the plugin was faster: medians of 30 ms and 20 ms would print 1.50.
      // Ratios are printed only when both series exist.
      std::printf("plugin / curl: %.2f (median wall time), %.2f (median cpu time)\n", p.medianMs / c.medianMs,
                  p.medianCpuMs / c.medianCpuMs);
      // The maximum covers the measured runs alone, without probe and warm-up; 2 here means at
      // least one run opened a second connection.
      std::printf("plugin TLS handshakes per run: max %d (expected 1)\n", pluginCounted.maxHandshakes);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_frontend_sign: %s\n", e.what());
    return 1;
  }
}
