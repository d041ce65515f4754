/*
 * Exercises the rolling log file sink on real temporary directories: file naming, permissions,
 * symbolic links, rolling by size, retention, locking and use by many processes at once. Each test
 * builds a sink for a path, writes lines and then inspects the directory, since the sink's only
 * direct answer is whether `WriteLine` returned true. Beside the log files the sink keeps a lock
 * file named after the path plus ".lock", through which sinks in different processes take turns.
 * The last test forks writers and rebuilds their line sequences from the files to show that
 * nothing was lost, torn or doubled.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <cstdio>
#include <set>
#include <thread>

#include "platform/logging/SharedRollingFileSink.hpp"
#include "tests/platform/logging/LogTestSupport.hpp"

namespace {

namespace fs = std::filesystem;
using logging_test::ModeOf;
using logging_test::ReadFile;
using logging_test::TempDir;
using platform::logging::SharedRollingFileSink;

constexpr const char* kName = "Trevasko.CryptoProviders.Notation.txt";
// The tests use the sink's own default, so they follow it if it changes, except for the rolling
// test, whose line counts assume 10 MiB.
constexpr std::uint64_t kLimit = SharedRollingFileSink::kDefaultFileSizeLimitBytes;

// Leaves out lock files, which lie in the same directory and would upset the counts. Throws if the
// directory does not exist.
std::set<std::string> LogFiles(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".lock")) names.insert(name);
  }
  return names;
}

TEST(SharedRollingFileSinkTest, NamesSuccessorsBeforeTheExtension) {
  struct Case {
    std::string path;
    int sequence;
    std::string expected;
  };
  // The number is padded to three digits and simply grows beyond that, as 1234 shows. Sequence 0
  // is the path unchanged. Only a dot in the file name counts as the start of an extension, so
  // /a.dir/file becomes /a.dir/file_001. No file is touched here, so the paths need not exist.
  const std::vector<Case> cases = {
      {"/var/log/x/Trevasko.CryptoProviders.Notation.txt", 0, "/var/log/x/Trevasko.CryptoProviders.Notation.txt"},
      {"/var/log/x/Trevasko.CryptoProviders.Notation.txt", 1, "/var/log/x/Trevasko.CryptoProviders.Notation_001.txt"},
      {"/var/log/x/Trevasko.CryptoProviders.Notation.txt", 12, "/var/log/x/Trevasko.CryptoProviders.Notation_012.txt"},
      {"/var/log/x/Trevasko.CryptoProviders.Notation.txt", 1234, "/var/log/x/Trevasko.CryptoProviders.Notation_1234.txt"},
      {"Trevasko.CryptoProviders.Notation.txt", 2, "Trevasko.CryptoProviders.Notation_002.txt"},
      {"/logs/noextension", 3, "/logs/noextension_003"},
      {"/a.dir/file", 1, "/a.dir/file_001"},
      {"/root.txt", 5, "/root_005.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(SharedRollingFileSink(c.path).PathFor(c.sequence), c.expected) << c.path;
}

TEST(SharedRollingFileSinkTest, CreatesDirectoryAndFilePrivatelyOnTheFirstLine) {
  TempDir tmp;
  const fs::path dir = tmp.Path() / "nested" / "logs";
  SharedRollingFileSink sink((dir / kName).string());
  // Building a sink has no effect on the disk; even the parent directories wait for the first
  // line.
  EXPECT_FALSE(fs::exists(tmp.Path() / "nested")) << "nothing is made before the first line";

  ASSERT_TRUE(sink.WriteLine("first\n"));
  ASSERT_TRUE(sink.WriteLine("second\n"));
  // Every directory level the sink creates is closed to other users, not just the innermost one.
  EXPECT_EQ(ModeOf(tmp.Path() / "nested"), 0700u);
  EXPECT_EQ(ModeOf(dir), 0700u);
  EXPECT_EQ(ModeOf(dir / kName), 0600u);
  EXPECT_EQ(ReadFile(dir / kName), "first\nsecond\n");
}

TEST(SharedRollingFileSinkTest, NeverOpensThroughASymbolicLink) {
  struct Case {
    const char* planted;  // the name in the log directory that is made a symbolic link
    bool rollFirst;       // fill the first file so that the line goes to the successor
  };
  // A link is planted in turn at each name the sink would open: the log file, its lock file and
  // the successor.
  const std::vector<Case> cases = {
      {"Trevasko.CryptoProviders.Notation.txt", false},
      {"Trevasko.CryptoProviders.Notation.txt.lock", false},
      {"Trevasko.CryptoProviders.Notation_001.txt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.planted);
    TempDir tmp;
    const fs::path dir = tmp.Path() / "logs";
    const fs::path target = tmp.Path() / "victim";
    fs::create_directory(dir);
    { std::ofstream(target) << "precious\n"; }
    // A file of exactly `kLimit` bytes counts as full, so the next line goes to _001, where the
    // link waits.
    if (c.rollFirst) {
      std::ofstream full(dir / kName, std::ios::binary);
      full << std::string(kLimit, 'x');
    }
    fs::create_symlink(target, dir / c.planted);

    SharedRollingFileSink sink((dir / kName).string());
    // The line is given up and not written elsewhere. The checks below show that the link's target
    // kept its content and that the link was not replaced by a regular file.
    EXPECT_FALSE(sink.WriteLine("planted\n"));
    EXPECT_EQ(ReadFile(target), "precious\n");
    EXPECT_TRUE(fs::is_symlink(dir / c.planted));
  }
}

// The directory itself is opened through a link only when the sink is told it may be one.
TEST(SharedRollingFileSinkTest, TheDirectoryIsALinkOnlyWhereAllowed) {
  for (const auto links : {platform::os::Links::Refuse, platform::os::Links::Follow}) {
    const bool follow = links == platform::os::Links::Follow;
    SCOPED_TRACE(follow ? "followed" : "refused");
    TempDir tmp;
    const fs::path target = tmp.Path() / "target";
    fs::create_directory(target);
    // Sets the mode explicitly, so that the process's umask has no say and the two rounds differ
    // only in the link setting.
    fs::permissions(target, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_symlink(target, tmp.Path() / "logs");
    SharedRollingFileSink sink(tmp / ("logs/" + std::string(kName)), kLimit, 5, links);
    // Success and the file's existence must both equal `follow`: a refused link leaves nothing
    // behind in the target directory.
    EXPECT_EQ(sink.WriteLine("line\n"), follow);
    EXPECT_EQ(fs::exists(target / kName), follow);
    if (follow) {
      EXPECT_EQ(ReadFile(target / kName), "line\n");
    }
  }
}

TEST(SharedRollingFileSinkTest, RollsAtTheSizeLimitAndKeepsFiveFiles) {
  TempDir tmp;
  const fs::path dir = tmp.Path();
  SharedRollingFileSink sink((dir / kName).string());
  // 1048575 letters and a line feed make exactly 1 MiB, so ten lines fill a file to the 10 MiB
  // limit.
  const std::string line = std::string(1024 * 1024 - 1, 'a') + "\n";  // 1 MiB per line

  for (int i = 0; i < 9; ++i) ASSERT_TRUE(sink.WriteLine(line));
  ASSERT_TRUE(sink.WriteLine(line.substr(1)));
  EXPECT_EQ(fs::file_size(dir / kName), kLimit - 1);
  // The size is tested before a line is written and lines are not split, so these 5 bytes still go
  // in whole and the file ends at `kLimit` + 4.
  ASSERT_TRUE(sink.WriteLine("tail\n"));  // one byte short of the limit: still the first file
  EXPECT_EQ(LogFiles(dir), std::set<std::string>{kName});
  EXPECT_EQ(fs::file_size(dir / kName), kLimit + 4);

  // Now the file is past the limit, so the next line opens _001.
  ASSERT_TRUE(sink.WriteLine("into the successor\n"));
  EXPECT_EQ(LogFiles(dir), (std::set<std::string>{kName, "Trevasko.CryptoProviders.Notation_001.txt"}));
  EXPECT_EQ(ReadFile(dir / "Trevasko.CryptoProviders.Notation_001.txt"), "into the successor\n");

  // Fill _001 .. _004: five files, none deleted yet.
  auto fill = [&] {
    // All ten lines go to the current file: it starts with one short line, so it is still below
    // the limit when the tenth arrives, which takes it over. The assertion leaves only the lambda,
    // not the test.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(sink.WriteLine(line));
  };
  fill();  // _001 at the limit
  // The short line finds a full file and so opens the next one, which `fill` then fills. After
  // `next` = 4 there are the first file and _001 to _004.
  for (int next = 2; next <= 4; ++next) {
    ASSERT_TRUE(sink.WriteLine("x\n"));
    fill();
  }
  EXPECT_EQ(LogFiles(dir).size(), 5u);
  EXPECT_TRUE(fs::exists(dir / kName));

  // _004 is full, so this line creates _005 and retention deletes the oldest file, the one without
  // a number. Numbers are not reused or shifted.
  ASSERT_TRUE(sink.WriteLine("sixth file\n"));
  EXPECT_EQ(LogFiles(dir), (std::set<std::string>{"Trevasko.CryptoProviders.Notation_001.txt",
                                                  "Trevasko.CryptoProviders.Notation_002.txt",
                                                  "Trevasko.CryptoProviders.Notation_003.txt",
                                                  "Trevasko.CryptoProviders.Notation_004.txt",
                                                  "Trevasko.CryptoProviders.Notation_005.txt"}));
  EXPECT_EQ(ReadFile(dir / "Trevasko.CryptoProviders.Notation_005.txt"), "sixth file\n");
  EXPECT_EQ(ModeOf(dir / "Trevasko.CryptoProviders.Notation_005.txt"), 0600u);
}

// The sink keeps no record of its position apart from the directory: a new one takes the highest
// number it finds. Gaps do not matter, so it goes on with _007 although _001 to _006 do not exist,
// and leaves the unnumbered file alone.
TEST(SharedRollingFileSinkTest, ContinuesWithTheHighestFileAfterARestart) {
  TempDir tmp;
  { std::ofstream(tmp.Path() / kName) << "old\n"; }
  { std::ofstream(tmp.Path() / "Trevasko.CryptoProviders.Notation_007.txt") << "newer\n"; }
  SharedRollingFileSink sink(tmp / kName);
  ASSERT_TRUE(sink.WriteLine("appended\n"));
  EXPECT_EQ(ReadFile(tmp.Path() / "Trevasko.CryptoProviders.Notation_007.txt"), "newer\nappended\n");
}

TEST(SharedRollingFileSinkTest, UnwritablePlacesCostTheLineOnly) {
  TempDir tmp;
  { std::ofstream(tmp.Path() / "plain-file") << "x"; }
  // Neither path can ever be created, because a regular file stands where a directory is needed.
  const std::vector<std::string> paths = {
      tmp / "plain-file/logs/Trevasko.CryptoProviders.Notation.txt",  // the path runs through a regular file
      tmp / "plain-file/Trevasko.CryptoProviders.Notation.txt",
  };
  for (const auto& path : paths) {
    SharedRollingFileSink sink(path);
    // Failure is reported through the return value and not by an exception, and a second attempt
    // behaves the same way.
    EXPECT_FALSE(sink.WriteLine("lost\n")) << path;
    EXPECT_FALSE(sink.WriteLine("lost again\n")) << path;
  }
  // A directory removed under a running sink is made again.
  SharedRollingFileSink sink(tmp / "gone/Trevasko.CryptoProviders.Notation.txt");
  ASSERT_TRUE(sink.WriteLine("one\n"));
  // This takes the lock file away along with the log, so the sink must notice that what it used is
  // gone and set up both again.
  fs::remove_all(tmp.Path() / "gone");
  ASSERT_TRUE(sink.WriteLine("two\n"));
  EXPECT_EQ(ReadFile(tmp.Path() / "gone" / kName), "two\n");
}

// A lock that someone else keeps costs one bounded wait, and then the file lines of the run: the
// other sinks of the process for the same path give up with the first, even once the lock is free.
TEST(SharedRollingFileSinkTest, ALockHeldElsewhereSilencesThePathForTheRun) {
  TempDir tmp;
  const std::string path = tmp / kName;
  SharedRollingFileSink first(path);
  // This line also creates the lock file, which the open call below relies on, since it does not
  // pass O_CREAT.
  ASSERT_TRUE(first.WriteLine("before\n"));
  const int holder = ::open((path + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // A flock lock belongs to the open file description, so this separate open blocks the sink even
  // within the same process.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  EXPECT_FALSE(first.WriteLine("while held\n"));
  ::close(holder);
  // The lock is free again by now; the line is still refused because the path was given up when
  // the wait failed.
  EXPECT_FALSE(first.WriteLine("after\n"));
  // A new sink object does not reset this: the decision is kept per path in the process, not in
  // the sink.
  SharedRollingFileSink second(path);
  EXPECT_FALSE(second.WriteLine("second sink\n"));
  EXPECT_EQ(ReadFile(tmp.Path() / kName), "before\n");
  // Another path is not affected.
  SharedRollingFileSink other(tmp / "other.txt");
  EXPECT_TRUE(other.WriteLine("other\n"));
}

TEST(SharedRollingFileSinkTest, ClosedSinkDropsLines) {
  TempDir tmp;
  SharedRollingFileSink sink(tmp / kName);
  ASSERT_TRUE(sink.WriteLine("before\n"));
  // After closing, lines are refused by return value, and what was written before stays in the
  // file.
  sink.Close();
  EXPECT_FALSE(sink.WriteLine("after\n"));
  EXPECT_EQ(ReadFile(tmp.Path() / kName), "before\n");
}

// Many processes, each with its own sink (and two sinks in one process), append to one
// directory with a small limit so that they roll over many times while they write. Lines of a
// writer are numbered: since each rolled file holds only lines written after those of the file
// before, what retention kept of one writer is the unbroken tail of its numbers. Without
// retention every line must be there exactly once.
TEST(SharedRollingFileSinkTest, ManyProcessesRollingTogetherLoseAndDuplicateNothing) {
  struct Case {
    int retainedFiles;
    std::uint64_t limit;
  };
  // The first round keeps five files, the second keeps so many that nothing is deleted. All
  // writers together produce about 4.1 MB, which is nearly 8 files of 512 KiB or nearly 16 of 256
  // KiB, so retention must act in the first round and more than ten files appear in the second.
  for (const Case c : {Case{5, 512 * 1024}, Case{1000, 256 * 1024}}) {
    SCOPED_TRACE(c.retainedFiles);
    TempDir tmp;
    const std::string path = tmp / "logs/Trevasko.CryptoProviders.Notation.txt";
    constexpr int kProcesses = 32;
    constexpr int kLines = 400;
    auto lineOf = [](int writer, int number) {
      return "writer=" + std::to_string(writer) + " line=" + std::to_string(number) + " " +
             std::string(100 + (number * 37 + writer * 11) % 400, static_cast<char>('a' + writer % 26)) + " end";
    };

    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      // The child builds its sinks after the fork, so it shares no open file with its siblings. It
      // must leave through _exit, which skips destructors and exit handlers: returning would run
      // the rest of the test in the child and remove the temporary directory under the others.
      if (pid == 0) {
        SharedRollingFileSink first(path, c.limit, c.retainedFiles);
        SharedRollingFileSink second(path, c.limit, c.retainedFiles);
        int failures = 0;
        // Even lines go through `first` and odd ones through `second`, so two sinks of one process
        // also compete for the files.
        for (int i = 0; i < kLines; ++i)
          if (!(i % 2 ? second : first).WriteLine(lineOf(p, i) + "\n")) ++failures;
        ::_exit(failures == 0 ? 0 : 1);
      }
      children.push_back(pid);
    }
    // One deadline serves all children together, so a hang costs at most about two minutes in
    // total and not two minutes per child.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (pid_t child : children) {
      int status = 0;
      pid_t done = 0;
      // Polls without blocking. waitpid is called before the clock is looked at, so a child that
      // has finished is still collected after the deadline.
      while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Zero means the child is still running. It is killed and then waited for, so no process
      // outlives the test; `done` stays 0, which makes the expectation below fail.
      if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
      }
      EXPECT_TRUE(done == child && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const fs::path dir = tmp.Path() / "logs";
    const auto files = LogFiles(dir);
    if (c.retainedFiles == 5) {
      EXPECT_EQ(files.size(), 5u);
      EXPECT_FALSE(files.contains(kName)) << "retention has deleted the first file";
    } else {
      EXPECT_GT(files.size(), 10u) << "the writers rolled over many times";
    }

    std::map<int, std::vector<int>> seen;
    std::set<std::pair<int, int>> unique;
    for (const auto& name : files) {
      const std::string text = ReadFile(dir / name);
      ASSERT_FALSE(text.empty());
      ASSERT_EQ(text.back(), '\n') << name;
      // A file can pass the limit only by its last line. The longest one is about 520 bytes, so
      // 1024 leaves room.
      EXPECT_LE(fs::file_size(dir / name), c.limit + 1024) << name;
      std::size_t start = 0;
      // The text was found to end in a line feed, so `find` always succeeds and `start` ends
      // exactly at the size.
      while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        int writer = -1;
        int number = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "writer=%d line=%d ", &writer, &number), 2)
            << "torn line in " << name << ": " << line.substr(0, 80);
        ASSERT_EQ(line, lineOf(writer, number)) << "torn or damaged line in " << name;
        // `insert` reports false for a pair already present, in this file or an earlier one.
        EXPECT_TRUE(unique.insert({writer, number}).second) << "duplicate " << line.substr(0, 30);
        seen[writer].push_back(number);
      }
    }
    if (c.retainedFiles == 5) {
      // Not every writer need appear: one that finished early may have had all its lines deleted
      // with the oldest files.
      EXPECT_GE(seen.size(), static_cast<std::size_t>(kProcesses / 2));
    } else {
      EXPECT_EQ(unique.size(), static_cast<std::size_t>(kProcesses * kLines)) << "every line is there";
    }
    for (auto& [writer, numbers] : seen) {
      std::sort(numbers.begin(), numbers.end());
      EXPECT_EQ(numbers.back(), kLines - 1) << "writer " << writer;
      // With duplicates excluded, the count alone reveals a gap: if the smallest number kept is
      // 150 and the largest is 399, there must be 400 - 150 = 250 numbers. In the round without
      // deletion the total checked above already forces every writer to start at 0.
      EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kLines - numbers.front())) << "gap in writer " << writer;
    }
  }
}

}  // namespace
