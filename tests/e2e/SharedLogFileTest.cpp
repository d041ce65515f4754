// Many plugin processes at once against one log directory, with rolling happening meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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

// The default log directory lies in /tmp, shared by every user of the machine. Whatever a
// neighbour plants there costs the plugin its log lines at most: the request succeeds, does not
// wait past the lock's bound, and writes nothing into what it does not own.
class HostileLogDirectoryTest : public ::testing::Test {
 protected:
  static constexpr const char* kLog = "Trevasko.CryptoProviders.Notation.txt";

  struct Listing {
    std::map<std::string, std::string> contents;  // name -> content ("<fifo>", "<link to x>")
    bool operator==(const Listing&) const = default;
  };
  static Listing List(const fs::path& directory) {
    Listing listing;
    for (const auto& entry : fs::directory_iterator(directory)) {
      const auto name = entry.path().filename().string();
      if (entry.is_symlink()) listing.contents[name] = "<link to " + fs::read_symlink(entry.path()).string() + ">";
      else if (entry.is_fifo()) listing.contents[name] = "<fifo>";
      else listing.contents[name] = testsupport::ReadFile(entry.path());
    }
    return listing;
  }

  testsupport::RunResult Run() {
    testsupport::RunOptions options;
    options.argv = {TREVASKO_PLUGIN_PATH, "get-plugin-metadata"};
    options.environment = testsupport::MinimalEnvironment(dir_);
    options.environment->emplace("TREVASKO_LOG_FILE_DIRECTORY", logs_.string());
    options.environment->emplace("TREVASKO_LOG_FILE_LEVEL", "trace");
    options.timeout = std::chrono::seconds(30);
    return testsupport::Run(options);
  }

  // Runs the plugin against the planted directory and checks that it served the request, did
  // not hang, and left the directory exactly as it found it.
  void ExpectUntouched(const char* name) {
    SCOPED_TRACE(name);
    const Listing before = List(logs_);
    const testsupport::RunResult r = Run();
    ASSERT_FALSE(r.timedOut) << testsupport::Describe(r);
    EXPECT_EQ(r.exitCode, 0) << testsupport::Describe(r);
    EXPECT_NE(r.stdoutText.find("SIGNATURE_GENERATOR.RAW"), std::string::npos);
    EXPECT_LT(r.elapsed, std::chrono::seconds(15));
    Listing after = List(logs_);
    // In a directory of its own the plugin may make its (empty) lock file before it finds out
    // that it cannot use the log file; that holds nothing.
    const std::string lockName = std::string(kLog) + ".lock";
    if (!before.contents.contains(lockName) && after.contents.contains(lockName) && after.contents[lockName].empty())
      after.contents.erase(lockName);
    EXPECT_TRUE(after == before) << "the log directory was written into";
  }

  // A fresh private log directory, as the plugin makes it.
  void Reset(fs::perms mode = fs::perms::owner_all) {
    fs::remove_all(logs_);
    fs::create_directory(logs_);
    fs::permissions(logs_, mode, fs::perm_options::replace);
  }

  testsupport::TempDir dir_;
  fs::path logs_ = dir_.Path() / "logs";
};

TEST_F(HostileLogDirectoryTest, PlantedFilesAndAHeldLockCostTheLinesOnly) {
  const fs::path log = logs_ / kLog;
  const fs::path lock = logs_ / (std::string(kLog) + ".lock");

  Reset();
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  ExpectUntouched("log file a FIFO without reader");
  {
    // With a reader the FIFO opens; it must be refused all the same, and receive nothing.
    const int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ExpectUntouched("log file a FIFO with a reader");
    char byte;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "a line went into the FIFO";
    ::close(reader);
  }

  Reset();
  // A full first file makes the next line go to the successor, which is a FIFO.
  testsupport::WriteFile(log, "");
  fs::resize_file(log, kLimit);
  fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  ASSERT_EQ(::mkfifo((logs_ / "Trevasko.CryptoProviders.Notation_001.txt").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((logs_ / "Trevasko.CryptoProviders.Notation_002.txt").c_str(), 0600), 0);
  ExpectUntouched("rolled files FIFOs");

  Reset();
  ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
  ExpectUntouched("lock file a FIFO");

  Reset();
  testsupport::WriteFile(dir_ / "victim", "precious\n");
  fs::create_symlink(dir_ / "victim", log);
  ExpectUntouched("log file a link");
  EXPECT_EQ(testsupport::ReadFile(dir_ / "victim"), "precious\n");

  Reset(fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
  ExpectUntouched("directory writable by everyone");

  Reset(fs::perms::owner_all | fs::perms::group_write);
  ExpectUntouched("directory writable by the group");

  // Another process holds the lock and never lets go: the run gives up on the file after a
  // bounded wait. (Both the start-up logger and any later one share that one wait.)
  Reset();
  testsupport::WriteFile(lock, "");
  fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  const int holder = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  ExpectUntouched("lock held by another process");
  ::close(holder);

  // The directory itself, once sound again, gets the lines.
  Reset();
  const testsupport::RunResult r = Run();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(testsupport::ReadFile(log).find("Executing command 'GetPluginMetadataCommand'"), std::string::npos);
}

TEST_F(HostileLogDirectoryTest, AnotherUsersDirectoryOrFilesAreNotWrittenInto) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
  constexpr uid_t kOther = 65534;
  const fs::path log = logs_ / kLog;
  const fs::path lock = logs_ / (std::string(kLog) + ".lock");
  auto giveAway = [](const fs::path& path) { ASSERT_EQ(::lchown(path.c_str(), kOther, kOther), 0) << path; };
  const auto everyone = fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all;
  const auto readWriteForAll = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;

  // The attack seen: a directory made by someone else, open to all, with an open log file.
  Reset(everyone);
  testsupport::WriteFile(log, "");
  fs::permissions(log, readWriteForAll, fs::perm_options::replace);
  giveAway(log);
  giveAway(logs_);
  ExpectUntouched("another user's directory, open to all");

  Reset(fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
  giveAway(logs_);
  ExpectUntouched("another user's private directory");

  Reset();
  testsupport::WriteFile(log, "");
  fs::permissions(log, readWriteForAll, fs::perm_options::replace);
  giveAway(log);
  ExpectUntouched("own directory, another user's log file");

  Reset();
  testsupport::WriteFile(lock, "");
  giveAway(lock);
  ExpectUntouched("own directory, another user's lock file");

  Reset();
  testsupport::WriteFile(log, "");
  fs::resize_file(log, kLimit);
  const fs::path rolled = logs_ / "Trevasko.CryptoProviders.Notation_001.txt";
  testsupport::WriteFile(rolled, "");
  giveAway(rolled);
  ExpectUntouched("own directory, another user's rolled file");
}

}  // namespace
