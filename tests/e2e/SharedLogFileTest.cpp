// Many plugin processes at once against one log directory, with rolling happening meanwhile.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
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

#include <nlohmann/json.hpp>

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

  // A group that this process may give its files to and that another user has as primary group;
  // nothing when there is none.
  static std::optional<gid_t> GroupWithAnotherMember() {
    std::vector<gid_t> mine(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    mine.resize(static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(mine.size()), mine.data()), 0)));
    mine.push_back(::getegid());
    std::optional<gid_t> found;
    ::setpwent();
    while (const passwd* entry = ::getpwent()) {
      const bool allowed = ::geteuid() == 0 || std::find(mine.begin(), mine.end(), entry->pw_gid) != mine.end();
      if (entry->pw_uid != ::geteuid() && allowed) {
        found = entry->pw_gid;
        break;
      }
    }
    ::endpwent();
    return found;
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

  // Writable by a group that has another member (the group of the directory's owner may be the
  // owner's private group, which is allowed).
  if (const std::optional<gid_t> shared = GroupWithAnotherMember()) {
    Reset(fs::perms::owner_all | fs::perms::group_write);
    ASSERT_EQ(::chown(logs_.c_str(), static_cast<uid_t>(-1), *shared), 0);
    ExpectUntouched("directory writable by a group with another member");
  }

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

// "ulimit -f" below the log file's size: the limit is a full disk, not a signal that kills the
// run. The request is served (or its error document written), the log file keeps its whole lines,
// and a line that crosses the limit is taken back.
TEST(SharedLogFileTest, AFileSizeLimitLeavesWholeLinesAndTheRequestServed) {
  constexpr std::uint64_t kLimitKibibytes = 8192;
  constexpr std::uint64_t kLimitBytes = kLimitKibibytes * 1024;
  struct Case {
    const char* name;
    std::uint64_t logBytes;  // before the run
    const char* command;
    const char* stdinText;
    bool linesFit;  // some lines fit below the limit
  };
  const std::vector<Case> cases = {
      {"log beyond the limit", 9u * 1024 * 1024, "get-plugin-metadata", "", false},
      {"a line crosses the limit", kLimitBytes - 400, "get-plugin-metadata", "", true},
      {"a failure crosses the limit", kLimitBytes - 400, "describe-key", R"({"contractVersion":"9.0","keyId":"k"})", true},
  };
  const std::regex head(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} \[\d+:1\] [A-Z]{3} <[0-9a-f]*> \S+ - )");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const fs::path logs = dir.MakeDir("logs");
    fs::permissions(logs, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path log = logs / "Trevasko.CryptoProviders.Notation.txt";
    std::string before;
    const std::string filler = std::string(999, 'x') + "\n";
    while (before.size() + filler.size() <= c.logBytes) before += filler;
    before += std::string(c.logBytes - before.size() - 1, 'y') + "\n";
    testsupport::WriteFile(log, before);
    fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);

    testsupport::RunOptions options;
    options.argv = {TREVASKO_PLUGIN_PATH, c.command};
    options.environment = testsupport::MinimalEnvironment(dir);
    options.environment->emplace("TREVASKO_LOG_FILE_DIRECTORY", logs.string());
    options.environment->emplace("TREVASKO_LOG_FILE_LEVEL", "trace");
    options.stdinText = c.stdinText;
    testsupport::LimitFileSize(options, kLimitKibibytes);
    const testsupport::RunResult r = testsupport::Run(options);

    ASSERT_EQ(r.signal, 0) << testsupport::Describe(r);
    if (std::string(c.command) == "get-plugin-metadata") {
      EXPECT_EQ(r.exitCode, 0) << testsupport::Describe(r);
      EXPECT_NE(r.stdoutText.find("SIGNATURE_GENERATOR.RAW"), std::string::npos);
    } else {
      EXPECT_EQ(r.exitCode, 1) << testsupport::Describe(r);
      EXPECT_EQ(r.stdoutText, "");
      const auto document = nlohmann::json::parse(r.stderrText, nullptr, false);
      ASSERT_TRUE(document.is_object()) << r.stderrText;
      EXPECT_EQ(document["errorCode"], "UNSUPPORTED_CONTRACT_VERSION");
    }
    const std::string after = testsupport::ReadFile(log);
    ASSERT_EQ(after.substr(0, before.size()), before);
    EXPECT_LE(after.size(), std::max<std::uint64_t>(before.size(), kLimitBytes));
    const std::string added = after.substr(before.size());
    EXPECT_EQ(!added.empty(), c.linesFit) << added;
    if (!added.empty()) {
      EXPECT_EQ(added.back(), '\n') << "a half line: " << added;
      EXPECT_TRUE(std::regex_search(added, head)) << added;
    }
  }
}

// The default log directory, $TMPDIR/TrevaskoLogs, lies where other users may plant a link by its
// name (to a directory the victim owns): it is used only when it is a directory itself. A
// directory the user names may be a link.
TEST(SharedLogFileTest, ALinkPlantedAsTheDefaultLogDirectoryIsNotFollowed) {
  struct Case {
    const char* name;
    const char* linkName;  // under $TMPDIR, to the victim's directory; null: no link
    bool named;            // TREVASKO_LOG_FILE_DIRECTORY names the link
    bool victimLogged;
  };
  const std::vector<Case> cases = {
      {"a link planted as the default directory", "TrevaskoLogs", false, false},
      {"a link the user names", "named", true, true},
      {"the default directory made by the plugin", nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    testsupport::RunOptions options;
    options.argv = {TREVASKO_PLUGIN_PATH, "get-plugin-metadata"};
    options.environment = testsupport::MinimalEnvironment(dir);
    const fs::path tmp = options.environment->at("TMPDIR");
    const fs::path victim = dir.MakeDir("victim");
    fs::permissions(victim, fs::perms::owner_all, fs::perm_options::replace);
    if (c.linkName) fs::create_symlink(victim, tmp / c.linkName);
    if (c.named) options.environment->emplace("TREVASKO_LOG_FILE_DIRECTORY", (tmp / c.linkName).string());
    const testsupport::RunResult r = testsupport::Run(options);

    EXPECT_EQ(r.exitCode, 0) << testsupport::Describe(r);
    EXPECT_EQ(fs::exists(victim / "Trevasko.CryptoProviders.Notation.txt"), c.victimLogged);
    if (!c.victimLogged) {
      EXPECT_TRUE(fs::is_empty(victim)) << "the victim's directory was written into";
    }
    if (c.linkName) {
      EXPECT_TRUE(fs::is_symlink(tmp / c.linkName));
    } else {
      EXPECT_NE(testsupport::ReadFile(tmp / "TrevaskoLogs" / "Trevasko.CryptoProviders.Notation.txt")
                    .find("Executing command 'GetPluginMetadataCommand'"),
                std::string::npos);
    }
  }
}

// A group-writable log directory is used when its group is the user's private group: the group
// has a member, and no member but the user, neither listed in the group database nor having it as
// primary group. The databases are the test's own: /etc/passwd and /etc/group are bind-mounted
// over in a mount namespace of the run alone (root only), so the machine's stay as they are.
TEST(SharedLogFileTest, AGroupWritableDirectoryIsUsedWhenItsGroupIsTheUsersPrivateGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
  constexpr gid_t kGroup = 4242;
  const std::string group = std::to_string(kGroup);
  struct Case {
    const char* name;
    bool rootsPrimaryGroup;  // root's password entry has the group as primary group
    std::string passwd;      // the lines after root's
    std::string groups;      // the group database, after the root group
    fs::perms mode;
    bool logged;
  };
  const auto groupWritable = fs::perms::owner_all | fs::perms::group_all;
  const std::string otherUser = "other:x:4243:4243::/nonexistent:/usr/sbin/nologin\n";
  const std::vector<Case> cases = {
      {"the group lists the user alone", false, otherUser, "upg:x:" + group + ":root\n", groupWritable, true},
      {"the group is the user's primary group", true, "", "upg:x:" + group + ":\n", groupWritable, true},
      {"both", true, "", "upg:x:" + group + ":root\n", groupWritable, true},
      {"the group lists another user too", false, otherUser, "upg:x:" + group + ":root,other\n", groupWritable, false},
      {"the group lists another user only", false, otherUser, "upg:x:" + group + ":other\n", groupWritable, false},
      {"another user has it as primary group", false, "other:x:4243:" + group + "::/nonexistent:/usr/sbin/nologin\n",
       "upg:x:" + group + ":root\n", groupWritable, false},
      {"the group has no member", false, otherUser, "upg:x:" + group + ":\n", groupWritable, false},
      {"the group is not in the database", false, otherUser, "", groupWritable, false},
      {"writable by others, the group private", true, "", "upg:x:" + group + ":root\n",
       groupWritable | fs::perms::others_write | fs::perms::others_exec, false},
  };
  {
    // Can this machine give a process a mount namespace with files bound over others?
    testsupport::TempDir probe;
    testsupport::RunOptions options;
    options.argv = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", "mount --bind \"$1\" \"$2\"",
                    "sh", probe.Write("a", "a").string(), probe.Write("b", "b").string()};
    options.environment = testsupport::MinimalEnvironment(probe);
    const testsupport::RunResult r = testsupport::Run(options);
    if (r.exitCode != 0) GTEST_SKIP() << "no mount namespace of its own here: " << testsupport::Describe(r);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec, fs::perm_options::replace);
    const fs::path passwd = dir.Write("passwd", "root:x:0:" + (c.rootsPrimaryGroup ? group : std::string("0")) +
                                                    ":root:/root:/bin/bash\n" + c.passwd);
    const fs::path groups = dir.Write("group", "root:x:0:\n" + c.groups);
    const fs::path logs = dir.MakeDir("logs");
    ASSERT_EQ(::chown(logs.c_str(), 0, kGroup), 0);
    fs::permissions(logs, c.mode, fs::perm_options::replace);

    testsupport::RunOptions options;
    options.argv = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                    "mount --bind \"$1\" /etc/passwd && mount --bind \"$2\" /etc/group && exec \"$3\" get-plugin-metadata",
                    "sh", passwd.string(), groups.string(), TREVASKO_PLUGIN_PATH};
    options.environment = testsupport::MinimalEnvironment(dir);
    options.environment->emplace("TREVASKO_LOG_FILE_DIRECTORY", logs.string());
    const testsupport::RunResult r = testsupport::Run(options);
    ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
    EXPECT_EQ(fs::exists(logs / "Trevasko.CryptoProviders.Notation.txt"), c.logged);
  }
}

}  // namespace
