#pragma once

// Runs an executable the way Notation runs the plugin: arguments, a controlled environment, a
// text on standard input, and standard output, standard error and the exit status collected
// without deadlock however much the child writes.
//
//   testsupport::TempDir dir;
//   testsupport::RunOptions options;
//   options.argv = {TREVASKO_PLUGIN_PATH, "get-plugin-metadata"};
//   options.environment = testsupport::MinimalEnvironment(dir);
//   options.environment->emplace("SSL_CERT_FILE", caFile);
//   options.stdinText = R"({"contractVersion":"1.0"})";
//   testsupport::RunResult result = testsupport::Run(options);
//   EXPECT_EQ(result.exitCode, 0) << result.stderrText;
//
// The child runs in a process group of its own, with the default signal dispositions and an
// empty signal mask, and inherits no descriptor but 0, 1 and 2. Running the first child makes
// this process ignore SIGPIPE, so writing to a child that exited early cannot kill the tests.
//
// A child that meets a sanitizer fails the test that ran it, whatever exit code the test expects:
// Run adds a test failure when the child exits with a sanitizer's own exit code (set by
// scripts/test, kSanitizerExitCodes) or its standard error holds a sanitizer report.
//
// As root, `user` runs the child as another user (say nobody, 65534:65534) with no supplementary
// groups, so that the kernel's permission checks apply to it. That user must be able to reach
// the executable, the working directory and every file the run opens or writes (HOME, TMPDIR,
// the log directory): the directories of a TempDir are private to their owner until opened up.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempDir.hpp"

namespace testsupport {

using Environment = std::map<std::string, std::string>;

// The exit codes that scripts/test gives AddressSanitizer (with the LeakSanitizer inside it) and
// UndefinedBehaviorSanitizer: never the plugin's own 0 or 1.
inline constexpr int kSanitizerExitCodes[] = {90, 91};

// PATH=/usr/local/bin:/usr/bin:/bin, HOME=<dir>/home and TMPDIR=<dir>/tmp (both created), and the
// sanitizer settings (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS) when this process has them.
// Nothing else is inherited; add what a test needs (SSL_CERT_FILE, TREVASKO_...).
Environment MinimalEnvironment(const TempDir& dir);
// Copies the named variables of this process into `env` where they are set.
void Inherit(Environment& env, const std::vector<std::string>& names);

enum class StdinMode {
  Text,     // a pipe that carries `stdinText`, then end of file (immediately for an empty text)
  DevNull,  // /dev/null
  File,     // the file `stdinFile`, opened for reading
  Closed,   // descriptor 0 not open at all
};

enum class StdoutMode {
  Capture,        // collected into RunResult::stdoutText
  ClosedReadEnd,  // a pipe whose read end is closed: writes fail with EPIPE / SIGPIPE
  Closed,         // descriptor 1 not open at all
};

enum class StderrMode {
  Capture,  // collected into RunResult::stderrText
  Closed,   // descriptor 2 not open at all
};

struct UserIds {
  uid_t uid;
  gid_t gid;
};

struct RunOptions {
  // argv[0] included; empty means {TREVASKO_PLUGIN_PATH}. The program run is `executable` when
  // set, else argv[0] (looked up as a path, not in PATH).
  std::vector<std::string> argv;
  std::filesystem::path executable;
  // The child's whole environment. Without one, Run makes a temporary directory for the run
  // and uses MinimalEnvironment of it (removed after the run).
  std::optional<Environment> environment;
  StdinMode stdinMode = StdinMode::Text;
  std::string stdinText;
  std::filesystem::path stdinFile;
  StdoutMode stdoutMode = StdoutMode::Capture;
  StderrMode stderrMode = StderrMode::Capture;
  // Killed (the whole process group, SIGKILL) when it has not finished by then.
  std::chrono::milliseconds timeout{60000};
  std::filesystem::path workingDirectory;  // empty: this process's
  // The child's user and group (root only); unset: this process's. The child takes them before
  // it opens `stdinFile`, enters `workingDirectory` and starts the program.
  std::optional<UserIds> user;
};

struct RunResult {
  std::string stdoutText;
  std::string stderrText;
  int exitCode = -1;  // the exit status, or -1 when a signal ended the child
  int signal = 0;     // the signal that ended the child, or 0
  bool timedOut = false;
  std::chrono::milliseconds elapsed{0};
};

// Runs one child to its end. Throws std::runtime_error when it cannot be started.
RunResult Run(const RunOptions& options);
// Starts all children at once (each from its own thread, released together) and waits for all;
// results in the order of `runs`.
std::vector<RunResult> RunMany(const std::vector<RunOptions>& runs);

// Makes the run's command line run under bash's "ulimit -f" of `kibibytes` (the shell's blocks
// of 1024 bytes): a file-size limit of the process itself, which exec keeps. The command is
// `options.argv` (the plugin when empty).
void LimitFileSize(RunOptions& options, std::uint64_t kibibytes);

// A short description for failure messages: exit code or signal, and both outputs.
std::string Describe(const RunResult& result);

}  // namespace testsupport
