#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "base/configuration/Utilities/EnvironmentUtility.hpp"
#include "base/configuration/Utilities/ObjectExtensions.hpp"
#include "base/configuration/Utilities/StringExtensions.hpp"
#include "platform/Exception.hpp"

namespace {

using namespace Trevasko::CryptoProviders::BaseLibrary::Utilities;

TEST(EnvironmentUtilityTest, QuotesArgumentsLikeTheProcessReceivedThem) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"/opt/plugins/notation-trevasko", "generate-signature"}, "/opt/plugins/notation-trevasko generate-signature"},
      {{"p", "a b"}, "p \"a b\""},
      {{"p", ""}, "p \"\""},
      {{"p", "a\"b"}, "p \"a\\\"b\""},
      {{"p", "a\\"}, "p a\\"},
      {{"p", "a b\\"}, "p \"a b\\\\\""},
      {{"p", "a\\\\\"b"}, "p \"a\\\\\\\\\\\"b\""},
      {{"p", "a\\b c"}, "p \"a\\b c\""},
      {{"p", "tab\there"}, "p \"tab\there\""},
      {{"p", "nbsp\xC2\xA0x"}, "p \"nbsp\xC2\xA0x\""},
      {{"my prog", "x"}, "\"my prog\" x"},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(EnvironmentUtility::JoinCommandLine(args), expected) << expected;
}

TEST(EnvironmentUtilityTest, RedactsEveryOccurrenceOfTheToken) {
  EXPECT_EQ(EnvironmentUtility::Redact("a TOK b TOK", "TOK"), "a <RedactedApiToken> b <RedactedApiToken>");
  EXPECT_EQ(EnvironmentUtility::Redact("aaaa", "aa"), "<RedactedApiToken><RedactedApiToken>");
  EXPECT_EQ(EnvironmentUtility::Redact("a b", ""), "a b");
  // The real command line of this test process holds its program path.
  EXPECT_NE(EnvironmentUtility::GetCommandLine("").find("unit_tests"), std::string::npos);
}

TEST(EnvironmentUtilityTest, ReadsThePrettyNameOfOsRelease) {
  namespace fs = std::filesystem;
  fs::path file = fs::temp_directory_path() / ("os-release-" + std::to_string(::getpid()));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME=Debian\n", "Debian"},
      {"PRETTY_NAME=\n", ""},
      {"PRETTY_NAME='Single'\n", "'Single'"},
      {"PRETTY_NAME=a=b\n", "a"},
      {"PRETTY_NAME=\"\"quoted\"\"\n", "quoted"},
      {"PRETTY_NAME=\"half\n", "half"},
      {"PRETTY_NAME=\"\n", ""},
      {"NAME=x\n", "Linux"},
      {" PRETTY_NAME=x\n", "Linux"},
      {"PRETTY_NAME=first\nPRETTY_NAME=second\n", "first"},
      // Text lines end in LF, CR or CR LF; a byte-order mark belongs to no line.
      {"NAME=x\r\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\r\nID=debian\r\n", "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME=Debian\r\n", "Debian"},
      {"NAME=x\rPRETTY_NAME=Old Mac line ends\rID=x\r", "Old Mac line ends"},
      {"\xEF\xBB\xBFPRETTY_NAME=\"With a mark\"\n", "With a mark"},
      {"\xEF\xBB\xBFPRETTY_NAME=Marked and CRLF\r\n", "Marked and CRLF"},
      {"PRETTY_NAME=no final line end", "no final line end"},
      {"NAME=x\n\n\r\n\rPRETTY_NAME=after empty lines", "after empty lines"},
      {"", "Linux"},
  };
  for (const auto& [content, expected] : cases) {
    std::ofstream(file) << content;
    EXPECT_EQ(EnvironmentUtility::GetOSVersionFromFile(file.string()), expected) << content;
  }
  // A file beyond any real os-release, or one that is no file at all, is not read on and on.
  std::ofstream(file) << "PRETTY_NAME=x\n" << std::string(70'000, '#') << "\n";
  EXPECT_THROW(EnvironmentUtility::GetOSVersionFromFile(file.string()), platform::IOException);
  fs::remove(file);
  EXPECT_THROW(EnvironmentUtility::GetOSVersionFromFile(file.string()), platform::FileNotFoundException);
  fs::create_symlink("/dev/zero", file);
  EXPECT_THROW(EnvironmentUtility::GetOSVersionFromFile(file.string()), platform::IOException);
  fs::remove(file);
  EXPECT_EQ(EnvironmentUtility::GetOSType(), "Linux");
  EXPECT_EQ(EnvironmentUtility::GetOSArchitecture(), "x64");
}

TEST(SharedUtilitiesTest, TrailingSlashAndAssertions) {
  EXPECT_EQ(StringExtensions::EnsureTrailingSlash("a/"), "a/");
  EXPECT_EQ(StringExtensions::EnsureTrailingSlash("a"), "a/");
  EXPECT_EQ(StringExtensions::EnsureTrailingSlash(""), "/");
  std::optional<std::string> logFileDirectory;
  try {
    TREVASKO_ASSERT_NOT_NULL(logFileDirectory);
    FAIL();
  } catch (const platform::InvalidOperationException& e) {
    EXPECT_EQ(e.Message(), "AssertNotNull for parameter 'logFileDirectory' failed");
  }
  try {
    TREVASKO_ASSERT_NOT_NULL_DETAIL(logFileDirectory, std::string("no directory"));
    FAIL();
  } catch (const platform::InvalidOperationException& e) {
    EXPECT_EQ(e.Message(), "AssertNotNull for parameter 'logFileDirectory' failed: no directory");
  }
  std::optional<int> present = 3;
  EXPECT_EQ(TREVASKO_ASSERT_NOT_NULL(present), 3);
}

}  // namespace
