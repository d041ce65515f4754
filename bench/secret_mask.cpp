// Cost of the last guard on every log line: SecretRegistry::Mask over three kinds of line (a
// short Information line, a Debug line with a signature response and its Base64 certificate
// chain, a line of JSON text escaped twice), with no secret known and with the secrets of a
// backend request through a proxy (token, Basic credentials, proxy password).
//
//   bench_secret_mask        BENCH_MASK_ROUNDS=20000 by default
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/Measure.hpp"
#include "platform/Base64.hpp"
#include "platform/SecretRegistry.hpp"

namespace {

using platform::SecretRegistry;

std::string RandomBase64(std::size_t bytes) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> data(bytes);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  return platform::Base64Encode(data);
}

struct Line {
  const char* label;
  std::string text;
};

std::vector<Line> Lines() {
  const std::string prefix =
      "2026-01-02 03:04:05,678 [4242:1] INF <0123456789abcdef0123456789abcdef> "
      "Trevasko.CryptoProviders.Notation.Commands.GenerateSignature.BackendSignatureGenerator - ";
  std::string chain = "[\"" + RandomBase64(1400) + "\",\"" + RandomBase64(1200) + "\",\"" + RandomBase64(1100) + "\"]";
  std::string escaped = "{\\\"title\\\":\\\"Unauthorized\\\",\\\"detail\\\":\\\"refused \\u0026 logged\\\"}";
  std::string escapedLine;
  for (int i = 0; i < 20; ++i) escapedLine += escaped;
  return {
      {"short line", prefix + "Submitted backend signing request with certificate id '0f8fad5b-d9cb-469f-a165-70867728950e'.\n"},
      {"response line", prefix + "Output JSON: {\"keyId\":\"/srv/channel\",\"signature\":\"" + RandomBase64(64) +
                            "\",\"signingAlgorithm\":\"ECDSA-SHA-256\",\"certificateChain\":" + chain + "}\n"},
      {"escaped line", prefix + "HttpResponse: \"" + escapedLine + "\"\n"},
  };
}

}  // namespace

int main() {
  const char* roundsText = std::getenv("BENCH_MASK_ROUNDS");
  const int rounds = roundsText ? std::atoi(roundsText) : 20000;
  const auto lines = Lines();
  std::printf("%-14s %-9s %8s %12s %10s\n", "line", "secrets", "bytes", "ns/line", "MB/s");
  for (const bool withSecrets : {false, true}) {
    SecretRegistry::Clear();
    if (withSecrets) {
      SecretRegistry::Register("tok-SECRET+a1b2&c3<d4e5f6g7");
      SecretRegistry::RegisterBasicCredentials("sign-user", "pw-SECRET+m2n3&o4<p5q6r7");
      SecretRegistry::RegisterUriCredentials("http://proxy-user:px-SECRET-v1w2x3y4z5@127.0.0.1:3128");
    }
    for (const auto& line : lines) {
      std::vector<double> samples;
      std::size_t sink = 0;
      for (int repeat = 0; repeat < 5; ++repeat) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) sink += SecretRegistry::Mask(line.text).size();
        samples.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / rounds);
      }
      const double ns = bench::Quantile(samples, 0.5);
      std::printf("%-14s %-9s %8zu %12.0f %10.0f%s\n", line.label, withSecrets ? "5 known" : "none", line.text.size(), ns,
                  static_cast<double>(line.text.size()) / ns * 1e3, sink == 0 ? " (?)" : "");
    }
  }
  return 0;
}
