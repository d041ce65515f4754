// Many plugin processes at once against one log directory, with rolling happening meanwhile.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "tests/support/Process.hpp"
#include "tests/support/TempDir.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kLimit = 10'485'760;

TEST(SharedLogFileTest, EveryLineOfManyProcessesArrivesOnceAndWhole) {
  testsupport::TempDir dir;
  const fs::path logs = dir.Path() / "logs";
  fs::create_directories(logs);
  fs::permissions(logs, fs::perms::owner_all, fs::perm_options::replace);
  // Start just below the limit so that the processes below roll the file while they write.
  {
    std::ofstream prefill(logs / "Trevasko.CryptoProviders.Notation.txt", std::ios::binary);
    std::string line(999, 'x');
    line += '\n';
    for (std::uintmax_t written = 0; written + line.size() < kLimit - 2000; written += line.size()) prefill << line;
  }
  fs::permissions(logs / "Trevasko.CryptoProviders.Notation.txt", fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);

  constexpr int kProcesses = 48;
  std::vector<testsupport::RunOptions> runs;
  for (int i = 0; i < kProcesses; ++i) {
    testsupport::RunOptions options;
    options.argv = {TREVASKO_PLUGIN_PATH, "get-plugin-metadata"};
    options.environment = testsupport::MinimalEnvironment(dir);
    options.environment->emplace("TREVASKO_LOG_FILE_DIRECTORY", logs.string());
    options.environment->emplace("TREVASKO_LOG_FILE_LEVEL", "trace");
    runs.push_back(options);
  }
  for (const auto& r : testsupport::RunMany(runs)) ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);

  // Each process writes a version line, the command line and the output document (several
  // physical lines); collect the entries per process id from every file.
  const std::regex head(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} \[(\d+):1\] (INF|DBG) <[0-9a-f]{32}> (\S+) - (.*)$)");
  std::map<std::string, std::vector<std::string>> entries;
  // Oldest first: the plain name, then _001, _002, ...
  std::vector<fs::path> files;
  for (const auto& file : fs::directory_iterator(logs))
    if (file.path().extension() == ".txt") files.push_back(file.path());
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return a.stem().string().size() != b.stem().string().size() ? a.stem().string().size() < b.stem().string().size()
                                                                 : a < b;
  });
  for (const auto& file : files) {
    EXPECT_LE(fs::file_size(file), kLimit + 4096) << file;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      if (line == std::string(999, 'x')) continue;
      std::smatch m;
      if (std::regex_match(line, m, head)) entries[m[1]].push_back(m[4]);
    }
  }
  EXPECT_GE(files.size(), 2u) << "the file should have rolled";
  EXPECT_TRUE(fs::exists(logs / "Trevasko.CryptoProviders.Notation_001.txt"));
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kProcesses));
  for (const auto& [pid, messages] : entries) {
    ASSERT_EQ(messages.size(), 3u) << pid;
    EXPECT_EQ(messages[0], "Trevasko.CryptoProviders.Notation 1.0.0");
    EXPECT_EQ(messages[1], "Executing command 'GetPluginMetadataCommand'");
    EXPECT_EQ(messages[2], "Output JSON: {");
  }
}

}  // namespace
