// The plugin's front door, run as Notation runs it: argv, stdin, stdout, stderr, exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "BuildInfo.hpp"
#include "tests/support/Process.hpp"
#include "tests/support/TempDir.hpp"

namespace {

using testsupport::RunOptions;
using testsupport::RunResult;

std::string ErrorDocument(const std::string& code, const std::string& message) {
  return "{\n  \"errorCode\": \"" + code + "\",\n  \"errorMessage\": \"" + message + "\"\n}";
}

class ProtocolTest : public ::testing::Test {
 protected:
  // Runs the plugin once with the given words after its path. Tests that need another stdin or
  // stdout mode, a timeout or a different user fill in RunOptions themselves, since this helper
  // has no parameter for those.
  RunResult RunPlugin(std::vector<std::string> args, std::string stdinText = "",
                      testsupport::Environment extra = {}) {
    RunOptions options;
    options.argv = {TREVASKO_PLUGIN_PATH};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.environment = testsupport::MinimalEnvironment(dir_);
    // Names a log directory inside dir_ but does not create it, so a test can tell from its
    // existence whether anything was logged.
    options.environment->emplace("TREVASKO_LOG_FILE_DIRECTORY", (dir_.Path() / "logs").string());
    // Assignment, unlike the emplace above, replaces a value already there, so the caller's entry
    // wins. An empty value stays in the map as an empty variable; it does not remove the name.
    for (auto& [k, v] : extra) (*options.environment)[k] = v;
    options.stdinText = std::move(stdinText);
    return testsupport::Run(options);
  }

  // GoogleTest builds a new fixture for each test, so tests do not see one another's files, while
  // several runs inside one test share this directory and its logs.
  testsupport::TempDir dir_;
};

// Compared byte for byte, so spacing, member order and the missing final newline all count. The
// version and the host come from BuildInfo and follow a version change without an edit here.
const std::string kMetadata =
    "{\n"
    "  \"name\": \"trevasko\",\n"
    "  \"description\": \"Trevasko.CryptoProviders.Notation - the Trevasko notation plugin\",\n"
    "  \"version\": \"" + std::to_string(BuildInfo::kVersionMajor) + "." + std::to_string(BuildInfo::kVersionMinor) + "." +
    std::to_string(BuildInfo::kVersionPatch) + "\",\n"
    "  \"url\": \"https://" + std::string(BuildInfo::kDocumentationHost) + "/redirects/notation-plugin\",\n"
    "  \"supportedContractVersions\": [\n"
    "    \"1.0\"\n"
    "  ],\n"
    "  \"capabilities\": [\n"
    "    \"SIGNATURE_GENERATOR.RAW\"\n"
    "  ]\n"
    "}";

// The command word is matched without regard to case, and the spelling used leaves no trace in the
// output.
TEST_F(ProtocolTest, MetadataBytesExactlyForAnyLetterCase) {
  for (const std::string word : {"get-plugin-metadata", "GET-PLUGIN-METADATA", "Get-Plugin-Metadata"}) {
    RunResult r = RunPlugin({word});
    EXPECT_EQ(r.exitCode, 0) << testsupport::Describe(r);
    EXPECT_EQ(r.stdoutText, kMetadata) << word;
    EXPECT_EQ(r.stderrText, "") << word;
  }
}

TEST_F(ProtocolTest, MetadataLeavesStandardInputUnread) {
  // Descriptor 0 is not even open: reading it would fail the request.
  RunOptions options;
  options.argv = {TREVASKO_PLUGIN_PATH, "get-plugin-metadata"};
  options.environment = testsupport::MinimalEnvironment(dir_);
  options.stdinMode = testsupport::StdinMode::Closed;
  RunResult closed = testsupport::Run(options);
  EXPECT_EQ(closed.exitCode, 0) << testsupport::Describe(closed);
  EXPECT_EQ(closed.stdoutText, kMetadata);
  // A request document (even a broken one) on standard input is ignored.
  RunResult withInput = RunPlugin({"get-plugin-metadata"}, "{ not json");
  EXPECT_EQ(withInput.exitCode, 0);
  EXPECT_EQ(withInput.stdoutText, kMetadata);
}

// The reader of the plugin's output is gone before the answer is written, and the run must still
// end quietly with code 0.
TEST_F(ProtocolTest, ClosedStandardOutputIsNoFailure) {
  RunOptions options;
  options.argv = {TREVASKO_PLUGIN_PATH, "get-plugin-metadata"};
  options.environment = testsupport::MinimalEnvironment(dir_);
  options.stdoutMode = testsupport::StdoutMode::ClosedReadEnd;
  RunResult r = testsupport::Run(options);
  // Writing to a pipe without a reader raises SIGPIPE, which kills a process by default. Checking
  // the signal separately tells such a death apart from an ordinary error exit.
  EXPECT_EQ(r.signal, 0) << testsupport::Describe(r);
  EXPECT_EQ(r.exitCode, 0) << testsupport::Describe(r);
  EXPECT_EQ(r.stderrText, "");
}

// Exactly one word is accepted. Any other count gives the same message, even when the first word
// is a valid command.
TEST_F(ProtocolTest, RefusesWrongArgumentsAndWords) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // An unknown word is echoed in lower case, so SIGN comes back as sign. Blanks are not trimmed,
  // so a leading or trailing space makes a known command unknown. An empty string still counts as
  // one argument and is therefore an unknown command, not a missing one.
  const std::vector<Case> cases = {
      {{}, "No command specified."},
      {{"get-plugin-metadata", "describe-key"}, "No command specified."},
      {{"a", "b", "c"}, "No command specified."},
      {{"get_plugin_metadata"}, "Unknown command \\u0027get_plugin_metadata\\u0027."},
      {{"SIGN"}, "Unknown command \\u0027sign\\u0027."},
      {{""}, "Unknown command \\u0027\\u0027."},
      {{" get-plugin-metadata"}, "Unknown command \\u0027 get-plugin-metadata\\u0027."},
      {{"get-plugin-metadata "}, "Unknown command \\u0027get-plugin-metadata \\u0027."},
  };
  for (const auto& c : cases) {
    RunResult r = RunPlugin(c.args);
    EXPECT_EQ(r.exitCode, 1) << testsupport::Describe(r);
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_EQ(r.stderrText, ErrorDocument("VALIDATION_ERROR", c.message));
  }
}

// Configuration is checked before the command word: even bogus yields the configuration ERROR and
// not the VALIDATION_ERROR of an unknown command.
TEST_F(ProtocolTest, StartUpFailuresAreErrorDocumentsForEveryWord) {
  for (const std::string word : {"get-plugin-metadata", "describe-key", "bogus"}) {
    RunResult r = RunPlugin({word}, "", {{"TREVASKO_ORGANIZATION_ID", ""}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_EQ(r.stderrText,
              ErrorDocument("ERROR", "Configuration exception: environment variable \\u0027TREVASKO_ORGANIZATION_ID\\u0027 "
                                     "is not a GUID."));
  }
  // Nothing is logged for a start-up failure.
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "logs"));
}

// The Notation documents escape the apostrophe.
std::string Escaped(const std::string& text) {
  std::string out;
  // Both branches build a std::string because the conditional operator needs one common type.
  for (char c : text) out += c == '\'' ? std::string("\\u0027") : std::string(1, c);
  return out;
}

TEST_F(ProtocolTest, ConfigurationFileMustBeAReadableRegularFileOfBoundedSize) {
  namespace fs = std::filesystem;
  // 16 * 1024 * 1024 = 16777216, the number that appears in the message for the file beyond the
  // limit.
  constexpr std::size_t kLimit = 16u * 1024 * 1024;
  const std::string cannotRead = "Configuration exception: config file set via 'TREVASKO_CONFIG_FILE' environment variable cannot be read: ";
  const fs::path fifo = dir_ / "fifo.json";
  // Opening a FIFO for reading blocks until a writer appears, and none ever does here, so the
  // plugin has to refuse it without waiting.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zero = dir_ / "zero.json";
  // The link leads to a device that never ends and reports a size of 0, so a check of the reported
  // size alone would let it through.
  fs::create_symlink("/dev/zero", zero);
  // Two bytes of {} plus kLimit - 2 spaces make exactly 16777216 bytes. Trailing spaces are valid
  // JSON whitespace, so the file still parses as an empty object.
  const fs::path atLimit = dir_.Write("at-limit.json", "{}" + std::string(kLimit - 2, ' '));
  // One space more gives 16777217 bytes, the smallest size that is refused.
  const fs::path beyond = dir_.Write("beyond.json", "{}" + std::string(kLimit - 1, ' '));
  const fs::path linked = dir_ / "linked.json";
  // A link to a regular file loads, which shows that the refusal of zero.json concerns the link's
  // target and not the link.
  fs::create_symlink(atLimit, linked);
  struct Case {
    std::string path;
    std::string message;  // "" for a file that loads
  };
  const std::vector<Case> cases = {
      // The same words as for a channel file whose directory is missing.
      {"/nonexistent/dir/x.json", cannotRead + "Could not find a part of the path '/nonexistent/dir/x.json'."},
      {(dir_ / "missing.json").string(), cannotRead + "Could not find file '" + (dir_ / "missing.json").string() + "'."},
      {fifo.string(), cannotRead + "The file '" + fifo.string() + "' is not a regular file."},
      {zero.string(), cannotRead + "The file '" + zero.string() + "' is not a regular file."},
      {beyond.string(), cannotRead + "The file '" + beyond.string() + "' is larger than 16777216 bytes."},
      {atLimit.string(), ""},
      {linked.string(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    RunOptions options;
    options.argv = {TREVASKO_PLUGIN_PATH, "get-plugin-metadata"};
    options.environment = testsupport::MinimalEnvironment(dir_);
    options.environment->emplace("TREVASKO_CONFIG_FILE", c.path);
    // Bounds the cases that could block or read forever; the timedOut check below then reports a
    // hang as such.
    options.timeout = std::chrono::seconds(30);
    RunResult r = testsupport::Run(options);
    ASSERT_FALSE(r.timedOut);
    if (c.message.empty()) {
      EXPECT_EQ(r.exitCode, 0) << testsupport::Describe(r);
      EXPECT_EQ(r.stdoutText, kMetadata);
    } else {
      EXPECT_EQ(r.exitCode, 1);
      // The messages in the table are written with plain apostrophes and escaped only here,
      // together with the paths they contain.
      EXPECT_EQ(r.stderrText, ErrorDocument("ERROR", Escaped(c.message)));
    }
  }
}

TEST_F(ProtocolTest, ConfigurationFileTheUserMayNotReadIsAnError) {
  namespace fs = std::filesystem;
  constexpr uid_t kNobody = 65534;
  // Root reads every file, so as root the plugin runs as nobody, for whom root's private file is
  // closed; any other user closes their own file to themselves.
  const bool root = ::geteuid() == 0;
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  const fs::path shared = dir_.Write("shared.json", "{}");
  // Replacing the whole mode makes the result independent of the umask the test runs under.
  fs::permissions(shared, ownerOnly | fs::perms::group_read | fs::perms::others_read, fs::perm_options::replace);
  const fs::path closed = dir_.Write("private.json", "{}");
  // Mode none shuts out an ordinary owner too. Under root, owner-only is enough, because the
  // plugin then runs as a different user.
  fs::permissions(closed, root ? ownerOnly : fs::perms::none, fs::perm_options::replace);

  RunOptions options;
  options.argv = {TREVASKO_PLUGIN_PATH, "get-plugin-metadata"};
  options.environment = testsupport::MinimalEnvironment(dir_);
  if (root) {
    options.user = testsupport::UserIds{kNobody, kNobody};
    // Nobody reaches the test's directory and a copy of the plugin in it (the build tree may lie
    // in a private directory), and owns the run's HOME and TMPDIR.
    fs::permissions(dir_.Path(), fs::perms::others_exec, fs::perm_options::add);
    const fs::path plugin = dir_.MakeDir("bin") / "notation-trevasko";
    fs::copy_file(TREVASKO_PLUGIN_PATH, plugin);
    options.argv[0] = plugin.string();
    // This needs root, which holds inside this branch. at() throws if the minimal environment
    // lacks either name.
    for (const char* name : {"HOME", "TMPDIR"}) ASSERT_EQ(::chown(options.environment->at(name).c_str(), kNobody, kNobody), 0);
  }

  // The same user reads a file open to all: what fails next is the file alone.
  (*options.environment)["TREVASKO_CONFIG_FILE"] = shared.string();
  // The control run: it shows that this user can start the plugin and load a configuration. The
  // second run reuses the same options and changes only the path, so its failure can come from
  // nothing else.
  const RunResult readable = testsupport::Run(options);
  EXPECT_EQ(readable.exitCode, 0) << testsupport::Describe(readable);
  EXPECT_EQ(readable.stdoutText, kMetadata);

  (*options.environment)["TREVASKO_CONFIG_FILE"] = closed.string();
  const RunResult denied = testsupport::Run(options);
  EXPECT_EQ(denied.exitCode, 1) << testsupport::Describe(denied);
  EXPECT_EQ(denied.stdoutText, "");
  EXPECT_EQ(denied.stderrText,
            ErrorDocument("ERROR", Escaped("Configuration exception: config file set via 'TREVASKO_CONFIG_FILE' environment "
                                           "variable cannot be read: Access to the path '" +
                                           closed.string() + "' is denied.")));
}

TEST_F(ProtocolTest, StandardInputIsReadUpToItsLimit) {
  // A stream that never ends, and a file beyond the limit.
  const std::filesystem::path big = dir_.Write("big-request", "");
  // Growing the file by resizing writes no data, so it is typically sparse and cheap. Its size is
  // 268435457 bytes, one more than the limit named in the message.
  std::filesystem::resize_file(big, 256u * 1024 * 1024 + 1);
  for (const std::filesystem::path& input : {std::filesystem::path("/dev/zero"), big}) {
    SCOPED_TRACE(input);
    RunOptions options;
    // describe-key is used because it reads its request from standard input, whereas
    // get-plugin-metadata ignores it.
    options.argv = {TREVASKO_PLUGIN_PATH, "describe-key"};
    options.environment = testsupport::MinimalEnvironment(dir_);
    options.stdinMode = testsupport::StdinMode::File;
    options.stdinFile = input;
    RunResult r = testsupport::Run(options);
    EXPECT_EQ(r.exitCode, 1) << testsupport::Describe(r);
    EXPECT_EQ(r.stderrText, ErrorDocument("ERROR", "Cannot read standard input: the request is larger than 268435456 bytes."));
  }
}

}  // namespace
