// Cost of the last guard on the texts it masks. Part 1, log lines: SecretRegistry::Mask over
// three kinds of line (a short Information line, a Debug line with a signature response and its
// Base64 certificate chain, a line of JSON text escaped twice), with no secret known and with the
// secrets of a backend request through a proxy (token, Basic credentials, proxy password).
// Part 2, large texts: the cost per MiB of Mask and MaskJson over texts of 1, 4 and 16 MiB of
// each kind a hostile peer may send (ordinary log text, a run of backslashes, \u escapes, percent
// escapes, Base64 broken into lines), against the cost of reading the same bytes as one JSON
// string; and the ratio of the cost per MiB from each size to the next (4 times the size).
//
//   bench_secret_mask        BENCH_MASK_ROUNDS=20000 by default (part 1)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/Measure.hpp"
#include "platform/Base64.hpp"
#include "platform/SecretRegistry.hpp"
#include "platform/json/Json.hpp"

namespace {

using platform::SecretRegistry;

std::string RandomBase64(std::size_t bytes, unsigned seed = 7) {
  std::mt19937 random(seed);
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

void RegisterSecrets() {
  SecretRegistry::Register("tok-SECRET+a1b2&c3<d4e5f6g7");
  SecretRegistry::RegisterBasicCredentials("sign-user", "pw-SECRET+m2n3&o4<p5q6r7");
  SecretRegistry::RegisterUriCredentials("http://proxy-user:px-SECRET-v1w2x3y4z5@127.0.0.1:3128");
}

void LogLines(int rounds) {
  const auto lines = Lines();
  std::printf("%-14s %-9s %8s %12s %10s\n", "line", "secrets", "bytes", "ns/line", "MB/s");
  for (const bool withSecrets : {false, true}) {
    SecretRegistry::Clear();
    if (withSecrets) RegisterSecrets();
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
}

// Texts that are the contents of a JSON string as they stand, so that the same bytes between
// two quotation marks are a JSON document.
struct Kind {
  const char* label;
  std::function<std::string(std::size_t)> make;
};

std::string Repeated(std::string_view piece, std::size_t size) {
  std::string text;
  text.reserve(size + piece.size());
  while (text.size() < size) text += piece;
  text.resize(size);
  return text;
}

std::vector<Kind> Kinds() {
  return {
      {"log text",
       [](std::size_t size) {
         return Repeated("Submitted backend signing request with certificate id '0f8fad5b-d9cb-469f-a165-70867728950e' "
                         "for key /srv/channels/a (HTTP 200, 17 ms). ",
                         size);
       }},
      {"backslashes", [](std::size_t size) { return std::string(size, '\\'); }},
      {"\\u escapes", [](std::size_t size) { return Repeated("\\u0041\\u00e9\\uD83D\\uDE00\\u002B", size / 30 * 30); }},
      {"percent", [](std::size_t size) { return Repeated("%41%2B%c3%a9%25", size / 15 * 15); }},
      {"Base64 lines",
       [](std::size_t size) {
         const std::string encoded = RandomBase64(size * 3 / 4, 11);
         std::string text;
         for (std::size_t at = 0; at < encoded.size() && text.size() + 80 <= size; at += 76)
           text += encoded.substr(at, 76) + "\\r\\n";
         return text;
       }},
  };
}

double Milliseconds(const std::function<std::size_t()>& run, int repeats) {
  std::vector<double> samples;
  std::size_t sink = 0;
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    sink += run();
    samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  if (sink == 0) std::printf("(?) ");
  // The fastest of the runs: on a busy machine the others measure the neighbours too.
  return *std::min_element(samples.begin(), samples.end());
}

void LargeTexts() {
  SecretRegistry::Clear();
  RegisterSecrets();
  std::printf("\n%-13s %6s %12s %12s %12s %10s %10s\n", "kind", "MiB", "Mask ms/MiB", "MaskJson", "JSON read",
              "guard x4", "guard/JSON");
  for (const auto& kind : Kinds()) {
    double previous = 0;
    for (const std::size_t mib : {1, 4, 16}) {
      const std::string text = kind.make(mib << 20);
      const std::string document = "\"" + text + "\"";
      const double scale = static_cast<double>(document.size()) / (1 << 20);
      const int repeats = 5;
      const double mask = Milliseconds([&] { return SecretRegistry::Mask(document).size(); }, repeats) / scale;
      const double maskJson = Milliseconds([&] { return SecretRegistry::MaskJson(document).size(); }, repeats) / scale;
      const double read = Milliseconds([&] { return platform::json::Parse(document).Text().size() + 1; }, repeats) / scale;
      const double guard = std::max(mask, maskJson);
      char growth[16] = "-";
      if (previous > 0) std::snprintf(growth, sizeof growth, "%.2f", guard / previous * 4);
      std::printf("%-13s %6zu %12.1f %12.1f %12.1f %10s %10.2f\n", kind.label, mib, mask, maskJson, read, growth,
                  guard / read);
      previous = guard;
    }
  }
  std::printf("(guard: the slower of Mask and MaskJson; x4: its time at this size against a quarter of it.)\n");
}

}  // namespace

int main() {
  const char* roundsText = std::getenv("BENCH_MASK_ROUNDS");
  const int rounds = roundsText ? std::atoi(roundsText) : 20000;
  std::printf("%s\n", bench::MachineLoad().c_str());
  LogLines(rounds);
  LargeTexts();
  return 0;
}
