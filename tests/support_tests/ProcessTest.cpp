#include "tests/support/Process.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

namespace {

using namespace std::chrono_literals;
using testsupport::RunOptions;

RunOptions Shell(const std::string& script) {
  RunOptions options;
  options.argv = {"/bin/sh", "-c", script};
  return options;
}

TEST(ProcessTest, CollectsOutputsAndExitStatus) {
  struct Case {
    const char* name;
    std::string script;
    std::string stdinText;
    std::string out, err;
    int exitCode;
  };
  const Case cases[] = {
      {"echo", "echo hello", "", "hello\n", "", 0},
      {"stdin to stdout", "cat", "{\"a\":1}", "{\"a\":1}", "", 0},
      {"stderr and exit code", "echo oops >&2; exit 3", "", "", "oops\n", 3},
      {"exit 255", "exit 255", "", "", "", 255},
      {"both outputs", "printf out; printf err >&2", "", "out", "err", 0},
      {"input left unread", "echo done", std::string(1 << 20, 'x'), "done\n", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options = Shell(c.script);
    options.stdinText = c.stdinText;
    auto result = testsupport::Run(options);
    EXPECT_EQ(result.stdoutText, c.out);
    EXPECT_EQ(result.stderrText, c.err);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.signal, 0);
    EXPECT_FALSE(result.timedOut);
  }
}

// A sanitizer report must not pass for the plugin's own failure, which exits with 1 as these do.
TEST(ProcessTest, ASanitizerReportFailsTheTestThatRanTheChild) {
  struct Case {
    const char* name;
    std::string script;
  };
  const Case cases[] = {
      {"AddressSanitizer report", "echo '==12==ERROR: AddressSanitizer: heap-use-after-free on address 0x1' >&2; exit 1"},
      {"LeakSanitizer report", "echo '==12==ERROR: LeakSanitizer: detected memory leaks' >&2; exit 1"},
      {"UndefinedBehaviorSanitizer report", "echo 'a.cpp:1:2: runtime error: signed integer overflow' >&2; exit 1"},
      {"AddressSanitizer exit code", "exit 90"},
      {"UndefinedBehaviorSanitizer exit code", "exit 91"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NONFATAL_FAILURE(testsupport::Run(Shell(c.script)), "a sanitizer report from /bin/sh");
  }
}

TEST(ProcessTest, LargeOutputsOnBothStreamsDoNotDeadlock) {
  // 4 MiB on each stream, while 4 MiB of input is still being written.
  RunOptions options = Shell("head -c 4194304 /dev/zero; head -c 4194304 /dev/zero >&2; wc -c");
  options.stdinText.assign(4 << 20, 'x');
  options.timeout = 30s;
  auto result = testsupport::Run(options);
  EXPECT_EQ(result.exitCode, 0) << result.stderrText.substr(0, 200);
  EXPECT_EQ(result.stdoutText.size(), (4u << 20) + 8);
  EXPECT_EQ(result.stdoutText.substr(4u << 20), "4194304\n");
  EXPECT_EQ(result.stderrText.size(), 4u << 20);
}

TEST(ProcessTest, EnvironmentIsExactlyTheGivenOne) {
  testsupport::TempDir dir;
  RunOptions options = Shell("env | sort");
  options.environment = testsupport::Environment{{"PATH", "/usr/bin:/bin"}, {"ONLY", "this"}};
  auto result = testsupport::Run(options);
  // sh may add PWD (and SHLVL, _) of its own; nothing comes from this process.
  EXPECT_NE(result.stdoutText.find("ONLY=this\n"), std::string::npos);
  EXPECT_EQ(result.stdoutText.find("HOME="), std::string::npos) << result.stdoutText;

  auto env = testsupport::MinimalEnvironment(dir);
  EXPECT_EQ(env.at("HOME"), (dir / "home").string());
  EXPECT_EQ(env.at("TMPDIR"), (dir / "tmp").string());
  options.environment = env;
  options.argv = {"/bin/sh", "-c", "printf '%s|%s' \"$HOME\" \"$TMPDIR\""};
  EXPECT_EQ(testsupport::Run(options).stdoutText, env.at("HOME") + "|" + env.at("TMPDIR"));
}

TEST(ProcessTest, StdinModes) {
  const std::pair<testsupport::StdinMode, std::string> cases[] = {
      {testsupport::StdinMode::Text, "0"},
      {testsupport::StdinMode::DevNull, "0"},
      {testsupport::StdinMode::Closed, "closed"},
  };
  for (const auto& [mode, expected] : cases) {
    RunOptions options = Shell("if [ -e /proc/$$/fd/0 ]; then wc -c | tr -d ' \\n'; else printf closed; fi");
    options.stdinMode = mode;
    EXPECT_EQ(testsupport::Run(options).stdoutText, expected) << static_cast<int>(mode);
  }
}

TEST(ProcessTest, ClosedStdoutReadEndMakesWritesFail) {
  struct Case {
    const char* name;
    std::string script;
    int exitCode, signal;
  };
  const Case cases[] = {
      // The default SIGPIPE disposition ends the writer, even though this process ignores it.
      {"default SIGPIPE", "echo hello", -1, SIGPIPE},
      {"ignored SIGPIPE gets EPIPE", "trap '' PIPE; echo hello || { echo failed >&2; exit 7; }", 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options = Shell(c.script);
    options.stdoutMode = testsupport::StdoutMode::ClosedReadEnd;
    auto result = testsupport::Run(options);
    EXPECT_EQ(result.exitCode, c.exitCode) << testsupport::Describe(result);
    EXPECT_EQ(result.signal, c.signal);
  }
}

TEST(ProcessTest, TimeoutKillsTheChildAndItsChildren) {
  RunOptions options = Shell("echo started; sleep 30 & sleep 30; echo never");
  options.timeout = 300ms;
  auto result = testsupport::Run(options);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(result.stdoutText, "started\n");
  EXPECT_LT(result.elapsed, 10s);
}

TEST(ProcessTest, RunManyRunsAllAtOnce) {
  std::vector<RunOptions> runs;
  for (int i = 0; i < 64; ++i) {
    RunOptions options = Shell("read x; sleep 0.5; echo \"$x\"");
    options.stdinText = std::to_string(i) + "\n";
    runs.push_back(options);
  }
  auto start = std::chrono::steady_clock::now();
  auto results = testsupport::RunMany(runs);
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(results.size(), runs.size());
  for (int i = 0; i < 64; ++i) EXPECT_EQ(results[i].stdoutText, std::to_string(i) + "\n");
  EXPECT_LT(elapsed, 20s);  // 32 s when run one after the other
}

TEST(ProcessTest, MissingExecutableFailsToStart) {
  RunOptions options;
  options.argv = {"/nonexistent/program"};
  EXPECT_THROW(testsupport::Run(options), std::runtime_error);
}

}  // namespace
