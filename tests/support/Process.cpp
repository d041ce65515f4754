/*
 * Starts a child, feeds it and collects its output in one poll loop, then reaps it and turns its
 * status into a RunResult. Run settles the environment and RunIn does the rest: it makes the
 * pipes, describes the child's descriptors as slots, and starts it through posix_spawn, or through
 * fork and exec when another user is asked for. Both ways make the child the leader of its own
 * process group, which the timeout relies on to kill its descendants too. One deadline covers both
 * collecting and reaping. RunMany calls Run from several threads, so the setup of the whole
 * process sits behind a once flag.
 */
#include "tests/support/Process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// The default argument reads errno at the call. A caller whose error arrives another way, as
// posix_spawn's return value does, passes it explicitly.
[[noreturn]] void Fail(const std::string& what, int error = errno) {
  throw std::runtime_error("testsupport: " + what + ": " + std::strerror(error));
}

// Sole owner of a descriptor. Close may be repeated, and the -1 it leaves also tells RunIn's loop
// that this end is finished.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct Pipe {
  Fd read, write;
  Pipe() {
    int fds[2];
    // Close-on-exec is set atomically with creation, so a child started by another thread at that
    // moment does not keep a write end past its exec and delay end of file here. SpawnAs also
    // needs it to notice a successful exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) Fail("pipe2");
    read.fd = fds[0];
    write.fd = fds[1];
  }
};

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

// Once per process: ignore SIGPIPE, and make sure descriptors 0 to 2 are open (on /dev/null
// when this process was started without them), so that no pipe end made here can land on one
// of them and be mixed up with the child's own.
void PrepareOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    ::signal(SIGPIPE, SIG_IGN);
    for (int fd = 0; fd <= 2; ++fd) {
      // Only EBADF means that the descriptor is closed. Going upwards matters: with 0 open and 1
      // closed, open returns 1.
      if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
      ::open("/dev/null", O_RDWR);  // the lowest free descriptor, which is this one
    }
  });
}

// The pointers borrow from `texts`, which must stay alive and unchanged until the child has
// started. The final null ends the array, as exec requires.
std::vector<char*> CStrings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

bool Exists(const char* name) { return std::getenv(name) != nullptr; }

// Where the child's descriptor 0, 1 or 2 comes from: a copy of one of ours, a file opened by
// path, or nowhere (left closed).
struct StdSlot {
  // RunIn sets `from` or `path`, not both; with neither, the descriptor is closed.
  int from = -1;
  const char* path = nullptr;
  int flags = 0;
};

// Holds borrowed pointers only: the strings belong to RunIn's locals and its options, which
// outlive the start.
struct Child {
  const char* program;
  char* const* argv;
  char* const* envp;
  std::array<StdSlot, 3> slots;
  const char* workingDirectory;  // nullptr: this process's
};

pid_t Spawn(const Child& child) {
  FileActions fa;
  for (int fd = 0; fd < 3; ++fd) {
    const StdSlot& slot = child.slots[fd];
    // The copy made by dup2 does not carry close-on-exec, so it survives the exec while the
    // original pipe end does not.
    if (slot.from >= 0) posix_spawn_file_actions_adddup2(&fa.actions, slot.from, fd);
    else if (slot.path) posix_spawn_file_actions_addopen(&fa.actions, fd, slot.path, slot.flags, 0);
    else posix_spawn_file_actions_addclose(&fa.actions, fd);
  }
  posix_spawn_file_actions_addclosefrom_np(&fa.actions, 3);
  // File actions run in the order added, so a relative stdin path is opened from this process's
  // directory, while a relative program path is resolved in the new one.
  if (child.workingDirectory) posix_spawn_file_actions_addchdir_np(&fa.actions, child.workingDirectory);

  SpawnAttr sa;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Ignored signals stay ignored across exec, so without this the child would inherit the SIGPIPE
  // setting of PrepareOnce.
  posix_spawnattr_setsigdefault(&sa.attr, &all);
  posix_spawnattr_setsigmask(&sa.attr, &none);
  // Group 0 means a new group whose id is the child's own pid; killing -pid depends on it.
  posix_spawnattr_setpgroup(&sa.attr, 0);
  posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, child.program, &fa.actions, &sa.attr, child.argv, child.envp);
  if (rc != 0) Fail(std::string("cannot start ") + child.program, rc);
  return pid;
}

// The forked child of SpawnAs, up to exec: what Spawn sets up, after taking the other user's
// identity. Only async-signal-safe calls here (the tests run threads). A failing step sends its
// errno through `report` and ends the child; a successful exec closes `report`.
[[noreturn]] void ReportAndExit(int report) {
  // Saved first, since write may change errno.
  const int error = errno;
  [[maybe_unused]] ssize_t ignored = ::write(report, &error, sizeof error);
  ::_exit(127);
}

[[noreturn]] void BecomeChild(const Child& child, const UserIds& user, int report) {
  auto fail = [report] { ReportAndExit(report); };
  if (::setpgid(0, 0) != 0) fail();
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);
  // The order is essential: once setuid has given up root, the groups can no longer be changed.
  if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) fail();
  for (int fd = 0; fd < 3; ++fd) {
    const StdSlot& slot = child.slots[fd];
    int from = slot.from;
    // Opened after the change of identity, so the other user's permissions decide whether this
    // succeeds.
    if (slot.path && (from = ::open(slot.path, slot.flags)) < 0) fail();
    if (from < 0) {
      ::close(fd);
    } else if (from != fd) {
      if (::dup2(from, fd) < 0) fail();
      if (slot.path) ::close(from);
    }
  }
  // Closes everything from 3 up except `report`: with report at 4, first 3 to 3, then 5 and above.
  // It must stay open to carry an error from chdir or execve.
  if (report > 3) ::close_range(3, static_cast<unsigned>(report) - 1, 0);
  ::close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
  if (child.workingDirectory && ::chdir(child.workingDirectory) != 0) fail();
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(child.program, child.argv, child.envp);
  // Reached only when execve has failed, as it does not return on success.
  ReportAndExit(report);
}

// Waits on a close-on-exec pipe to learn how the start went: end of file means that exec
// succeeded, an errno value means that a step before it failed. A start failure thus throws here,
// as in Spawn, instead of looking like exit code 127.
pid_t SpawnAs(const Child& child, const UserIds& user) {
  Pipe report;
  const pid_t pid = ::fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) BecomeChild(child, user, report.write.fd);
  // While this process held a write end, the read below would never see end of file.
  report.write.Close();
  int error = 0;
  ssize_t n;
  while ((n = ::read(report.read.fd, &error, sizeof error)) < 0 && errno == EINTR) {
  }
  if (n == 0) return pid;
  if (n < 0) error = errno;
  ::waitpid(pid, nullptr, 0);
  Fail(std::string("cannot start ") + child.program + " as " + std::to_string(user.uid) + ":" +
           std::to_string(user.gid),
       error);
}

// The first line of each sanitizer's report.
constexpr std::array<std::string_view, 3> kSanitizerReportMarks = {"ERROR: AddressSanitizer: ", "ERROR: LeakSanitizer: ",
                                                                    ": runtime error: "};

// Adds a non-fatal failure, so the caller still gets its result. With standard error closed there
// is no text to search and only the exit code can tell.
void FailOnSanitizerReport(const std::string& program, const RunResult& result) {
  const bool byExitCode = std::find(std::begin(kSanitizerExitCodes), std::end(kSanitizerExitCodes), result.exitCode) !=
                          std::end(kSanitizerExitCodes);
  const bool byReport = std::any_of(kSanitizerReportMarks.begin(), kSanitizerReportMarks.end(), [&](std::string_view mark) {
    return result.stderrText.find(mark) != std::string::npos;
  });
  if (byExitCode || byReport) ADD_FAILURE() << "a sanitizer report from " << program << ": " << Describe(result);
}

RunResult RunIn(const RunOptions& options, const Environment& environment) {
  PrepareOnce();
  std::vector<std::string> argv = options.argv;
  if (argv.empty()) argv.push_back(TREVASKO_PLUGIN_PATH);
  std::string program = options.executable.empty() ? argv[0] : options.executable.string();
  std::vector<std::string> envTexts;
  for (const auto& [name, value] : environment) envTexts.push_back(name + "=" + value);
  std::vector<char*> argvPtrs = CStrings(argv), envPtrs = CStrings(envTexts);

  Pipe in, out, err;
  Child child{program.c_str(), argvPtrs.data(), envPtrs.data(), {},
              options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str()};
  switch (options.stdinMode) {
    case StdinMode::Text: child.slots[0].from = in.read.fd; break;
    case StdinMode::DevNull: child.slots[0] = {-1, "/dev/null", O_RDONLY}; break;
    case StdinMode::File: child.slots[0] = {-1, options.stdinFile.c_str(), O_RDONLY}; break;
    case StdinMode::Closed: break;
  }
  if (options.stdoutMode != StdoutMode::Closed) child.slots[1].from = out.write.fd;
  if (options.stderrMode != StderrMode::Closed) child.slots[2].from = err.write.fd;

  // Closed before the start, so that even the child's first write finds no reader.
  if (options.stdoutMode == StdoutMode::ClosedReadEnd) out.read.Close();

  auto start = Clock::now();
  const pid_t pid = options.user ? SpawnAs(child, *options.user) : Spawn(child);
  // The child has its own copies now. Keeping our write ends would prevent end of file on the
  // outputs, and keeping the read end would hide that the child has stopped reading. For an output
  // mode of Closed, the pipe then has no writer and ends at once.
  in.read.Close();
  out.write.Close();
  err.write.Close();

  if (options.stdinMode != StdinMode::Text) in.write.Close();
  // A blocking write of a long text could deadlock: the child stops reading while its own output
  // pipe is full, and nobody here would empty it. The flag applies to our end only.
  if (in.write.fd >= 0) ::fcntl(in.write.fd, F_SETFL, O_NONBLOCK);

  RunResult result;
  std::size_t written = 0;
  if (in.write.fd >= 0 && options.stdinText.empty()) in.write.Close();
  auto deadline = start + options.timeout;
  bool killed = false;
  // The pid is not reaped until the last loop, so the group id cannot have been reused. The flag
  // keeps the signal to one.
  auto killGroup = [&] {
    if (!killed) {
      ::kill(-pid, SIGKILL);
      killed = true;
      result.timedOut = true;
    }
  };

  // Collect until both outputs reach end of file, then reap the child.
  while (out.read.fd >= 0 || err.read.fd >= 0 || in.write.fd >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    Fd* owners[3];
    auto add = [&](Fd& f, short events) {
      if (f.fd < 0) return;
      fds[n] = {f.fd, events, 0};
      owners[n++] = &f;
    };
    add(in.write, POLLOUT);
    add(out.read, POLLIN);
    add(err.read, POLLIN);
    auto now = Clock::now();
    if (now >= deadline) {
      // Second expiry: something outside the group still holds a pipe open, so the rest of the
      // output is given up.
      if (killed) break;
      killGroup();
      // After the kill the pipes close; allow a moment for the rest of the output.
      deadline = now + std::chrono::seconds(5);
    }
    // The cast rounds down; with 0.4 ms left, wait would be 0 and the loop would spin, so one is
    // added.
    int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
    int ready = ::poll(fds, n, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      Fail("poll");
    }
    for (nfds_t i = 0; i < n; ++i) {
      // Any event counts, not just the requested ones: a hang-up or error is noticed by the read
      // or write that follows.
      if (!fds[i].revents) continue;
      Fd& f = *owners[i];
      if (&f == &in.write) {
        ssize_t w = ::write(f.fd, options.stdinText.data() + written, options.stdinText.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // A child that exits without reading all its input gives EPIPE, which merely ends the
        // feeding and is no error of the run.
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == options.stdinText.size()) f.Close();
        continue;
      }
      char buffer[65536];
      ssize_t r = ::read(f.fd, buffer, sizeof buffer);
      if (r > 0) {
        (&f == &out.read ? result.stdoutText : result.stderrText).append(buffer, static_cast<std::size_t>(r));
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        f.Close();
      }
    }
  }
  in.write.Close();
  out.read.Close();
  err.read.Close();

  int status = 0;
  for (;;) {
    // Polled rather than blocking, because a child can close its outputs and run on; the deadline
    // must still catch it.
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) Fail("waitpid");
    if (Clock::now() >= deadline) killGroup();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  FailOnSanitizerReport(program, result);
  return result;
}

}  // namespace

Environment MinimalEnvironment(const TempDir& dir) {
  Environment env{{"PATH", "/usr/local/bin:/usr/bin:/bin"},
                  {"HOME", dir.MakeDir("home").string()},
                  {"TMPDIR", dir.MakeDir("tmp").string()}};
  Inherit(env, {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"});
  return env;
}

void Inherit(Environment& env, const std::vector<std::string>& names) {
  for (const auto& name : names)
    if (Exists(name.c_str())) env[name] = std::getenv(name.c_str());
}

RunResult Run(const RunOptions& options) {
  if (options.environment) return RunIn(options, *options.environment);
  // Lives until RunIn has returned, so the child's HOME and TMPDIR exist for the whole run.
  TempDir dir("trevasko-run");
  return RunIn(options, MinimalEnvironment(dir));
}

std::vector<RunResult> RunMany(const std::vector<RunOptions>& runs) {
  std::vector<RunResult> results(runs.size());
  std::vector<std::exception_ptr> failures(runs.size());
  std::latch start(static_cast<std::ptrdiff_t>(runs.size()));
  std::vector<std::thread> threads;
  threads.reserve(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    threads.emplace_back([&, i] {
      // Each thread waits here until all have arrived, so the starts are not staggered by thread
      // creation.
      start.arrive_and_wait();
      try {
        results[i] = Run(runs[i]);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    });
  }
  // All threads are joined before anything is thrown, as they use these local vectors. Of several
  // failures, the first in the order of `runs` is rethrown.
  for (auto& t : threads) t.join();
  for (auto& f : failures)
    if (f) std::rethrow_exception(f);
  return results;
}

void LimitFileSize(RunOptions& options, std::uint64_t kibibytes) {
  // The last "bash" becomes $0, so "$@" holds just the command. For a limit of 8 and the command
  // {p, x}, bash runs "ulimit -f 8" and then replaces itself with p x, keeping its pid.
  std::vector<std::string> argv = {"/bin/bash", "-c", "ulimit -f " + std::to_string(kibibytes) + " && exec \"$@\"", "bash"};
  std::vector<std::string> command = options.argv.empty() ? std::vector<std::string>{TREVASKO_PLUGIN_PATH} : options.argv;
  if (!options.executable.empty()) command[0] = options.executable.string();
  argv.insert(argv.end(), command.begin(), command.end());
  options.argv = std::move(argv);
  // Otherwise RunIn would start the old executable with bash's arguments.
  options.executable.clear();
}

std::string Describe(const RunResult& result) {
  std::string text = result.signal ? "killed by signal " + std::to_string(result.signal)
                                   : "exit code " + std::to_string(result.exitCode);
  if (result.timedOut) text += " (timed out)";
  return text + "\n--- stdout ---\n" + result.stdoutText + "\n--- stderr ---\n" + result.stderrText;
}

}  // namespace testsupport
