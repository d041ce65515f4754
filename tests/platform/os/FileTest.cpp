/*
 * Exercises opening, reading, writing, locking and identifying files against real kernel objects:
 * temporary files, links, FIFOs, pipes and locks. Failures of OpenFile and ReadFile are expected
 * as exceptions with exact text, while ReadAll, WriteAll, AppendWhole and Sync report an errno
 * value, with 0 for success. Threads play the other end of a pipe or the holder of a lock, so the
 * order of closing and joining matters in those tests. What would disturb the test process itself,
 * such as a file-size limit or closed standard descriptors, happens in a forked child that answers
 * through its exit status.
 */
#include "platform/os/File.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <typeinfo>

#include "platform/os/Process.hpp"
#include "tests/support/TempDir.hpp"

namespace {

namespace fs = std::filesystem;
using platform::os::FileDescriptor;
using platform::os::Links;
using platform::os::OpenRules;

TEST(OsFileTest, OpensRegularFilesOnlyAndSaysWhatItFoundElse) {
  testsupport::TempDir dir;
  const fs::path regular = dir.Write("regular.txt", "content");
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(regular, dir / "link");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  const std::string base = dir.Path().string();

  // Leaves links at its default, which the cases below expect to refuse a symbolic link.
  const OpenRules read{.flags = O_RDONLY};
  const OpenRules readFollowing{.flags = O_RDONLY, .links = Links::Follow};
  // O_CREAT gives the dangling-link case its point: an open that followed the link would create
  // the file \"nowhere\", which is looked for after the loop.
  const OpenRules append{.flags = O_WRONLY | O_APPEND | O_CREAT};
  struct Case {
    const char* name;
    std::string path;
    OpenRules rules;
    const std::type_info* failure;  // null: opens
    std::string message = {};
  };
  // Nobody holds the other end of the FIFO, so a plain blocking open of it would wait forever;
  // these cases expect an error at once instead.
  const std::vector<Case> cases = {
      {"regular file", regular.string(), read, nullptr},
      {"link followed on request", base + "/link", readFollowing, nullptr},
      {"missing file", base + "/missing", read, &typeid(platform::FileNotFoundException), "Could not find file '" + base + "/missing'."},
      {"missing directory", base + "/no/file", read, &typeid(platform::DirectoryNotFoundException),
       "Could not find a part of the path '" + base + "/no/file'."},
      {"path through a file", regular.string() + "/file", append, &typeid(platform::DirectoryNotFoundException),
       "Could not find a part of the path '" + regular.string() + "/file'."},
      {"directory", base, read, &typeid(platform::UnauthorizedAccessException), "Access to the path '" + base + "' is denied."},
      {"directory for writing", base, append, &typeid(platform::UnauthorizedAccessException),
       "Access to the path '" + base + "' is denied."},
      {"FIFO for reading", fifo.string(), read, &typeid(platform::IOException), "The file '" + fifo.string() + "' is not a regular file."},
      {"FIFO for writing, no reader", fifo.string(), append, &typeid(platform::IOException),
       "The file '" + fifo.string() + "' is not a regular file."},
      {"character device", "/dev/null", append, &typeid(platform::IOException), "The file '/dev/null' is not a regular file."},
      {"link not asked for", base + "/link", read, &typeid(platform::IOException),
       "The file '" + base + "/link' is a symbolic link, which is not followed."},
      {"dangling link, creating", base + "/dangling", append, &typeid(platform::IOException),
       "The file '" + base + "/dangling' is a symbolic link, which is not followed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      FileDescriptor file = platform::os::OpenFile(c.path, c.rules);
      EXPECT_FALSE(c.failure) << "opened";
      EXPECT_TRUE(file);
    } catch (const platform::Exception& e) {
      // Ends the test before the null pointer of a case that should open is dereferenced below.
      ASSERT_TRUE(c.failure) << e.Message();
      EXPECT_EQ(typeid(e), *c.failure) << e.TypeName();
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  EXPECT_FALSE(fs::exists(dir / "nowhere")) << "the dangling link's target was created";
  // Messages may name the path as the user should see it.
  try {
    // The same missing file gives \"Could not find file\" in the table above. With a path to show,
    // the expected text is the one for a missing directory, so the shown path affects the wording
    // as well as the name in quotes.
    platform::os::OpenFile(base + "/missing", read, "/shown/missing");
    ADD_FAILURE();
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), "Could not find a part of the path '/shown/missing'.");
  }
}

TEST(OsFileTest, ReadsUpToTheLimitAndNoFurther) {
  ::signal(SIGPIPE, SIG_IGN);  // the writer below finds the reader gone when the limit is passed
  struct Case {
    std::size_t size;
    std::size_t limit;
    bool fits;
  };
  // The pairs sit on both sides of the limit: 10 bytes fit a limit of 10, 11 do not. The
  // 200,000-byte sizes exceed the usual 64 KiB pipe buffer on Linux, so reader and writer have to
  // take turns.
  for (const Case c : {Case{0, 0, true}, Case{10, 10, true}, Case{11, 10, false}, Case{200'000, 200'000, true},
                       Case{200'001, 200'000, false}, Case{200'000, 70'000, false}}) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit));
    // Through a pipe, which has no size to look at...
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // Only the read end is owned here. The write end belongs to the thread, whose close gives the
    // reader its end of file.
    FileDescriptor readEnd(fds[0]);
    std::thread writer([fd = fds[1], size = c.size] {
      platform::os::WriteAll(fd, std::string(size, 'x'));
      ::close(fd);
    });
    std::string text;
    const int error = platform::os::ReadAll(readEnd.Get(), c.limit, text);
    // Has to come before the join: with the read end still open, a writer blocked on a full pipe
    // would never return, and the join would wait forever.
    readEnd.Reset();  // a writer that is stopped short gets EPIPE
    writer.join();
    EXPECT_EQ(error, c.fits ? 0 : EFBIG);
    // Holds on failure too: the text handed back stays within the limit even when more data was
    // waiting.
    EXPECT_LE(text.size(), c.limit);
    if (c.fits) {
      EXPECT_EQ(text, std::string(c.size, 'x'));
    }

    // ... and as a regular file.
    testsupport::TempDir dir;
    const fs::path file = dir.Write("file", std::string(c.size, 'x'));
    try {
      // For content over the limit the call throws, so the comparison is not reached and the
      // handler below checks the case instead.
      EXPECT_EQ(platform::os::ReadFile(file.string(), Links::Refuse, c.limit), std::string(c.size, 'x'));
      EXPECT_TRUE(c.fits);
    } catch (const platform::os::FileTooLargeException& e) {
      EXPECT_FALSE(c.fits);
      EXPECT_EQ(e.Message(), "The file '" + file.string() + "' is larger than " + std::to_string(c.limit) + " bytes.");
    }
  }
}

TEST(OsFileTest, StreamsLeftNonBlockingAreWaitedFor) {
  int fds[2];
  // With O_NONBLOCK on both ends, reading an empty pipe or writing to a full one fails with
  // EAGAIN, which ReadAll and WriteAll must take as a reason to wait, not as an error.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  FileDescriptor readEnd(fds[0]), writeEnd(fds[1]);
  const std::string text(1 << 20, 'y');  // far more than a pipe holds
  std::string received;
  // The limit equals the text's length, so the reader takes the full 1 MiB and still has to accept
  // the end of file after it.
  std::thread reader([&] { EXPECT_EQ(platform::os::ReadAll(readEnd.Get(), text.size(), received), 0); });
  std::size_t written = 0;
  EXPECT_EQ(platform::os::WriteAll(writeEnd.Get(), text, &written), 0);
  EXPECT_EQ(written, text.size());
  // ReadAll returns at the end of file, which comes once the last write end is closed; joining
  // first would hang.
  writeEnd.Reset();
  reader.join();
  // Looked at after the join, since until then the reader thread may still be writing to the
  // string.
  EXPECT_EQ(received, text);
}

TEST(OsFileTest, LockWaitIsBounded) {
  testsupport::TempDir dir;
  const fs::path path = dir.Write("lock", "");
  // flock belongs to the open file, so two opens in one process contend like two processes.
  FileDescriptor holder = platform::os::OpenFile(path.string(), {.flags = O_RDWR});
  FileDescriptor waiter = platform::os::OpenFile(path.string(), {.flags = O_RDWR});
  ASSERT_TRUE(platform::os::LockExclusive(holder.Get()));
  // The lock is held throughout this call, so it has to give up after its 50 ms.
  EXPECT_FALSE(platform::os::LockExclusive(waiter.Get(), std::chrono::milliseconds(50)));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::flock(holder.Get(), LOCK_UN);
  });
  // The 30 seconds are an upper bound for slow machines; the lock comes free after about 20 ms,
  // and the call is expected to notice.
  EXPECT_TRUE(platform::os::LockExclusive(waiter.Get(), std::chrono::seconds(30)));
  release.join();
}

TEST(OsFileTest, DescriptorIsOwnedOnce) {
  testsupport::TempDir dir;
  const fs::path path = dir.Write("file", "");
  FileDescriptor first = platform::os::OpenFile(path.string(), {.flags = O_RDONLY});
  const int fd = first.Get();
  FileDescriptor second = std::move(first);
  // Reading the moved-from object is intended: it must be empty, or two destructors would close
  // the same number.
  EXPECT_FALSE(first);
  EXPECT_EQ(second.Get(), fd);
  EXPECT_EQ(second.Close(), 0);
  EXPECT_FALSE(second);
  // Asks the kernel about the bare number. Nothing is opened after the close, so the number can't
  // have been given out again in this test.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closed";
}

// Runs `body` in a child process whose file-size limit is `limit` bytes, and gives its exit
// status (what `body` returns), or 128 + the signal that ended it.
int InChildUnderFileSizeLimit(rlim_t limit, bool ignoreSignals, const std::function<int()>& body) {
  // The limit is set after the fork because it applies to a whole process and would otherwise hit
  // later writes of the test program.
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (ignoreSignals) {
      platform::os::IgnoreWriteSignals();
    } else {
      ::signal(SIGXFSZ, SIG_DFL);
    }
    // SIGXFSZ by default ends the process with a core dump, which a limit of zero suppresses.
    const rlimit noCore{0, 0};
    // The body runs once both limits are in place; a status of 99 means that setting one of them
    // failed. Leaving through _exit skips the exit handlers and buffered output inherited from the
    // parent.
    const rlimit bound{limit, limit};
    ::_exit(::setrlimit(RLIMIT_CORE, &noCore) == 0 && ::setrlimit(RLIMIT_FSIZE, &bound) == 0 ? body() : 99);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An exit status keeps 8 bits, enough for 0 or EFBIG, and adding 128 to a signal number keeps it
  // apart from both.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// A write that fails part way (here at the file-size limit) is cut off again: the file ends as
// it did before, and the next append starts a line of its own.
TEST(OsFileTest, AppendIsWholeOrNothing) {
  constexpr rlim_t kLimit = 4096;
  const std::string line(100, 'n');
  struct Case {
    const char* name;
    std::size_t before;
    bool ignoreSignals;
    int expected;  // the child's status: AppendWhole's result, or 128 + the signal
  };
  // With 4056 bytes present (4096 - 40), 40 of the line's 100 bytes fit before the limit stops the
  // write, and the file must be back at 4056 bytes afterwards. With 1000 present, it grows to
  // 1100.
  const std::vector<Case> cases = {
      {"room for all", 1000, true, 0},
      {"room for part", kLimit - 40, true, EFBIG},
      {"no room at all", kLimit, true, EFBIG},
      {"the signal not ignored kills", kLimit - 40, false, 128 + SIGXFSZ},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string earlier(c.before, 'e');
    const fs::path path = dir.Write("file", earlier);
    // A failed expectation inside the child would not reach the parent's test result, so the body
    // returns the error number and the parent does the checking.
    const int status = InChildUnderFileSizeLimit(kLimit, c.ignoreSignals, [&] {
      FileDescriptor file = platform::os::OpenFile(path.string(), {.flags = O_WRONLY | O_APPEND});
      return platform::os::AppendWhole(file, line);
    });
    EXPECT_EQ(status, c.expected);
    const std::string after = testsupport::ReadFile(path);
    if (c.expected == 0) {
      EXPECT_EQ(after, earlier + line);
    } else if (c.ignoreSignals) {
      // The killed child is left out of the content checks, because it ends during the write and
      // has no chance to cut the partial line off.
      EXPECT_EQ(after, earlier) << "the part that got in is taken back";
    }
  }
}

TEST(OsFileTest, StatusAndIdentityOfFilesAndPaths) {
  testsupport::TempDir dir;
  const fs::path file = dir.Write("file", "12345");
  const fs::path sub = dir.MakeDir("sub");
  fs::create_symlink(file, dir / "link");
  fs::create_symlink(sub, dir / "sublink");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

  FileDescriptor opened = platform::os::OpenFile(file.string(), {.flags = O_RDONLY});
  const std::optional<platform::os::FileStatus> status = platform::os::StatusOf(opened);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->size, 5u);
  EXPECT_EQ(status->linkCount, 1u);
  EXPECT_EQ(status->owner, ::geteuid());
  EXPECT_TRUE(status->IsRegularFile());
  EXPECT_FALSE(status->IsDirectory());
  EXPECT_TRUE(platform::os::IsSameFile(opened, file.string()));
  // IsSameFile compares the link itself, whereas IsDirectory and IsRegularFile in the table below
  // look through a link to its target.
  EXPECT_FALSE(platform::os::IsSameFile(opened, (dir / "link").string())) << "the link itself is another file";
  EXPECT_FALSE(platform::os::IsSameFile(opened, (dir / "missing").string()));
  EXPECT_FALSE(platform::os::StatusOf(FileDescriptor()));

  struct Case {
    std::string path;
    bool directory, regular, missing;
  };
  const std::string base = dir.Path().string();
  // The explicit lengths keep the NUL bytes in the strings. Cut at the NUL, the first such path
  // would name the existing directory \"sub\"; it must count as missing instead. The FIFO exists
  // but is neither a directory nor a regular file, so all three answers are false.
  const std::vector<Case> cases = {
      {base + "/file", false, true, false},
      {base + "/link", false, true, false},
      {base + "/sub", true, false, false},
      {base + "/sublink", true, false, false},
      {base + "/fifo", false, false, false},
      {base + "/missing", false, false, true},
      {base + "/file/below", false, false, false},  // ENOTDIR: not missing, nothing there either
      {base + std::string("/sub\0/file", 10), false, false, true},
      {base + std::string("\0", 1), false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::os::IsDirectory(c.path), c.directory);
    EXPECT_EQ(platform::os::IsRegularFile(c.path), c.regular);
    EXPECT_EQ(platform::os::IsMissing(c.path), c.missing);
  }
}

TEST(OsFileTest, SyncAndUnlock) {
  testsupport::TempDir dir;
  const fs::path path = dir.Write("file", "x");
  FileDescriptor file = platform::os::OpenFile(path.string(), {.flags = O_RDWR});
  EXPECT_EQ(platform::os::Sync(file), 0);
  EXPECT_EQ(platform::os::Sync(FileDescriptor()), EBADF);
  FileDescriptor other = platform::os::OpenFile(path.string(), {.flags = O_RDWR});
  ASSERT_TRUE(platform::os::LockExclusive(file.Get()));
  // A zero wait must fail while the other open holds the lock, and succeed below once Unlock has
  // released it, though that descriptor stays open.
  EXPECT_FALSE(platform::os::LockExclusive(other.Get(), std::chrono::milliseconds(0)));
  platform::os::Unlock(file);
  EXPECT_TRUE(platform::os::LockExclusive(other.Get(), std::chrono::milliseconds(0)));
}

// In a child that starts with descriptors 0 and 2 closed: both are held on /dev/null, and a file
// opened then does not take their numbers.
TEST(OsFileTest, ClosedStandardDescriptorsAreHeld) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(0);
    ::close(2);
    // Bit n of the result stands for descriptor n, so 0b101 says that 0 and 2 were filled and 1
    // was already open.
    const unsigned held = platform::os::HoldClosedStandardDescriptors();
    // open returns the lowest free number, so a result above 2 proves that 0, 1 and 2 are all
    // taken. A second call must then find nothing left to hold.
    const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const bool ok = held == 0b101 && next > 2 && ::fcntl(0, F_GETFD) != -1 && ::fcntl(2, F_GETFD) != -1 &&
                    platform::os::HoldClosedStandardDescriptors() == 0;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
