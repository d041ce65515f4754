// Hashing throughput of a 64 MiB payload: HashUtility::ComputeHash (Base64 text in, so decode +
// digest), the digest alone and the decode alone, next to `openssl dgst` over the same bytes in
// a file (the whole command timed, start-up and file reading included).
//
//   bench_hash_throughput        BENCH_HASH_REPEATS=5 by default
#include <openssl/evp.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/Measure.hpp"
#include "platform/Base64.hpp"
#include "plugin/Utilities/HashUtility.hpp"

namespace {

using Trevasko::CryptoProviders::Notation::Commands::HashAlgorithm;
using Trevasko::CryptoProviders::Notation::Utilities::HashUtility;

// 64 * 2^20 = 67,108,864 bytes. The fill loop in main writes eight bytes at a time and needs a
// multiple of 8.
constexpr std::size_t kPayloadSize = 64u << 20;

struct Algorithm {
  HashAlgorithm ours;
  const EVP_MD* (*md)();
  const char* dgstFlag;
  const char* label;
};

struct Timing {
  double wallMs = 0, cpuMs = 0;  // medians over the repeats
};

// Counts the calling thread only, so time spent waiting or in a child process is not included.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The two medians are taken separately and may come from different repeats. The wall clock is
// started before the CPU clock and read after it, so its span encloses the CPU measurement.
template <typename F>
Timing Time(int repeats, F&& run) {
  std::vector<double> wall, cpu;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuMs();
    run();
    cpu.push_back(ThreadCpuMs() - cpuStart);
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return {bench::Quantile(wall, 0.5), bench::Quantile(cpu, 0.5)};
}

// The buffer has OpenSSL's largest digest size, so it fits whichever algorithm is passed. A
// failure throws instead of leaving a meaningless timing.
std::size_t Digest(const EVP_MD* md, const std::vector<std::uint8_t>& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out, &length, md, nullptr) != 1) throw std::runtime_error("EVP_Digest failed");
  return length;
}

// Converts milliseconds per payload to 10^6 bytes per second: 100 ms gives 67.1 / 0.1, about 671
// MB/s.
double MBps(double ms) { return static_cast<double>(kPayloadSize) / 1e6 / (ms / 1e3); }

}  // namespace

// The payload is prepared as raw bytes, Base64 text and a file before any clock starts, so the
// rows compare work on the same data and leave the preparation out.
int main() {
  try {
    const int repeats = bench::RunsFrom("BENCH_HASH_REPEATS", 5);
    std::vector<std::uint8_t> payload(kPayloadSize);
    // The fixed seed makes the payload identical from run to run.
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i < payload.size(); i += 8) {
      const std::uint64_t value = random();
      for (std::size_t j = 0; j < 8; ++j) payload[i + j] = static_cast<std::uint8_t>(value >> (8 * j));
    }
    const std::optional<std::string> text = platform::Base64Encode(payload);

    std::string path = (std::filesystem::temp_directory_path() / "trevasko-bench-payload-XXXXXX").string();
    // mkstemp replaces the X's inside `path` itself, so from here on the string holds the real
    // file name.
    const int fd = ::mkstemp(path.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    // Declared once the file exists and before it is filled, so the file is also removed when a
    // later step throws. It refers to `path`, which is declared earlier and so destroyed later.
    struct Remove {
      const std::string& path;
      ~Remove() { std::remove(path.c_str()); }
    } removeFile{path};
    // The raw bytes are written, not the Base64 text, so openssl digests the same input as Digest
    // does.
    bench::WriteText(path, std::string(payload.begin(), payload.end()));

    std::printf("# hashing a %zu MiB payload (%zu bytes of Base64 text), median of %d, MB = 10^6 bytes of payload, %s\n",
                kPayloadSize >> 20, text->size(), repeats, bench::MachineLoad().c_str());
    std::printf("# MB/s by CPU time (user + system; the wall-clock figure follows in brackets)\n");
    const Timing decode = Time(repeats, [&] { (void)platform::Base64Decode(*text); });
    std::printf("Base64 decode alone: %.0f MB/s [%.0f]\n", MBps(decode.cpuMs), MBps(decode.wallMs));
    std::printf("%-8s %18s %18s %18s %20s %20s\n", "hash", "ComputeHash MB/s", "digest-only MB/s", "openssl dgst MB/s",
                "ComputeHash/openssl", "digest-only/openssl");

    const std::vector<Algorithm> algorithms{{HashAlgorithm::Sha256, EVP_sha256, "-sha256", "SHA-256"},
                                            {HashAlgorithm::Sha384, EVP_sha384, "-sha384", "SHA-384"},
                                            {HashAlgorithm::Sha512, EVP_sha512, "-sha512", "SHA-512"}};
    for (const auto& a : algorithms) {
      // Takes the Base64 text, so this figure includes the decoding that the digest-only one
      // leaves out.
      const Timing ours = Time(repeats, [&] { (void)HashUtility::ComputeHash(text, a.ours); });
      const Timing digest = Time(repeats, [&] { (void)Digest(a.md(), payload); });
      // The child's environment holds nothing but PATH, so settings such as OPENSSL_CONF in the
      // caller's shell do not affect it. Its output goes to /dev/null by default.
      const bench::Child openssl{{"openssl", "dgst", a.dgstFlag, path}, {{"PATH", "/usr/local/bin:/usr/bin:/bin"}}};
      std::vector<bench::Sample> samples;
      for (int i = 0; i < repeats; ++i) samples.push_back(bench::RunChild(openssl));
      // RunsFrom returns at least 1 here, so there is a first sample to look at.
      if (samples.front().exitCode != 0) throw std::runtime_error("openssl dgst failed");
      const bench::Summary command = bench::Summarise(samples);
      char oursText[32], digestText[32], opensslText[32];
      std::snprintf(oursText, sizeof oursText, "%.0f [%.0f]", MBps(ours.cpuMs), MBps(ours.wallMs));
      std::snprintf(digestText, sizeof digestText, "%.0f [%.0f]", MBps(digest.cpuMs), MBps(digest.wallMs));
      std::snprintf(opensslText, sizeof opensslText, "%.0f [%.0f]", MBps(command.medianCpuMs), MBps(command.medianMs));
      // The ratios divide openssl's CPU time by ours, so more than 1 means ours needed less: 120
      // ms against 100 ms prints 1.20.
      std::printf("%-8s %18s %18s %18s %20.2f %20.2f\n", a.label, oursText, digestText, opensslText,
                  command.medianCpuMs / ours.cpuMs, command.medianCpuMs / digest.cpuMs);
    }
    return 0;
  } catch (const std::exception& e) {
    // Errors go to stderr, which keeps them out of a report redirected from stdout.
    std::fprintf(stderr, "bench_hash_throughput: %s\n", e.what());
    return 1;
  }
}
