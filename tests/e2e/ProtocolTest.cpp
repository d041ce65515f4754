// The plugin's front door, run as Notation runs it: argv, stdin, stdout, stderr, exit code.
#include <gtest/gtest.h>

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
  RunResult RunPlugin(std::vector<std::string> args, std::string stdinText = "",
                      testsupport::Environment extra = {}) {
    RunOptions options;
    options.argv = {TREVASKO_PLUGIN_PATH};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.environment = testsupport::MinimalEnvironment(dir_);
    options.environment->emplace("TREVASKO_LOG_FILE_DIRECTORY", (dir_.Path() / "logs").string());
    for (auto& [k, v] : extra) (*options.environment)[k] = v;
    options.stdinText = std::move(stdinText);
    return testsupport::Run(options);
  }

  testsupport::TempDir dir_;
};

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

TEST_F(ProtocolTest, ClosedStandardOutputIsNoFailure) {
  RunOptions options;
  options.argv = {TREVASKO_PLUGIN_PATH, "get-plugin-metadata"};
  options.environment = testsupport::MinimalEnvironment(dir_);
  options.stdoutMode = testsupport::StdoutMode::ClosedReadEnd;
  RunResult r = testsupport::Run(options);
  EXPECT_EQ(r.signal, 0) << testsupport::Describe(r);
  EXPECT_EQ(r.exitCode, 0) << testsupport::Describe(r);
  EXPECT_EQ(r.stderrText, "");
}

TEST_F(ProtocolTest, RefusesWrongArgumentsAndWords) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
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

}  // namespace
