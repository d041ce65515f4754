/*
 * These tests cover three small input checks: splitting a key ID into two slugs, telling a
 * directory path from a key ID to choose an implementation, and checking the contract version in a
 * JSON request. Each test runs a table of inputs with their expected results, with much weight on
 * odd input such as blanks, NUL bytes and malformed JSON. The directory test creates real files
 * under the temporary directory and removes them at its end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/Exception.hpp"
#include "plugin/ErrorHandling/NotationException.hpp"
#include "plugin/Utilities/ContractVersionUtility.hpp"
#include "plugin/Utilities/KeyIdUtility.hpp"
#include "plugin/Utilities/ModeUtility.hpp"

namespace {

using namespace Trevasko::CryptoProviders::Notation;
using ErrorHandling::ErrorCodes;
using ErrorHandling::NotationException;

TEST(KeyIdUtilityTest, SplitsIntoExactlyTwoNonBlankPieces) {
  // Pieces are returned untrimmed: " project / policy " keeps its blanks. The explicit lengths are
  // needed because a string built from a plain literal would end at the NUL byte; "pro", NUL and
  // "ject" make 8 bytes, and "/policy" brings them to 15.
  const std::vector<std::tuple<std::string, std::string, std::string>> good = {
      {"project/policy", "project", "policy"},
      {" project / policy ", " project ", " policy "},
      {std::string("pro\0ject/policy", 15), std::string("pro\0ject", 8), "policy"},  // a NUL byte is no white space
  };
  for (const auto& [keyId, project, policy] : good) {
    auto [p, s] = Utilities::KeyIdUtility::SplitIntoProjectAndSigningPolicySlug(keyId);
    EXPECT_EQ(p, project);
    EXPECT_EQ(s, policy);
  }
  // A piece that is empty or only white space is refused, including the no-break space written as
  // bytes C2 A0. So is a third piece: "a/b/c" and "/tmp/channel" both split into three.
  for (const std::string& keyId : std::vector<std::string>{"", "project", "project/", "/policy", "project/   ", "project/\t", "a/b/c", "/tmp/channel",
                                  "project/\xC2\xA0", "//", std::string("/tmp\0", 5), std::string("/tmp\0/x", 7)}) {
    try {
      Utilities::KeyIdUtility::SplitIntoProjectAndSigningPolicySlug(keyId);
      ADD_FAILURE() << keyId;
    } catch (const NotationException& e) {
      EXPECT_EQ(e.ErrorCode(), ErrorCodes::ValidationError);
      // The key ID is repeated in the message unchanged, including blanks and NUL bytes.
      EXPECT_EQ(e.Message(), "Key ID '" + keyId + "' is not valid. Expected format: <ProjectSlug>/<SigningPolicySlug>.");
    }
  }
}

TEST(ModeUtilityTest, OnlyAbsolutePathsOfExistingDirectoriesSelectBackendMode) {
  namespace fs = std::filesystem;
  // The process ID in the name keeps test processes that run at the same time out of each other's
  // directory.
  fs::path dir = fs::temp_directory_path() / ("mode-test-" + std::to_string(::getpid()));
  fs::create_directories(dir / "channel");
  // The temporary stream is closed at the end of this statement, so the file exists before the
  // checks begin.
  std::ofstream(dir / "file") << "x";
  fs::create_directory_symlink(dir / "channel", dir / "link");
  // A link to a directory counts as a directory. A path that leads through a regular file, as in
  // "file/below", must give false and not an error. The name "channel" is refused because it is
  // relative.
  const std::vector<std::pair<std::string, bool>> cases = {
      {(dir / "channel").string(), true},
      {(dir / "link").string(), true},
      {(dir / "file").string(), false},
      {(dir / "missing").string(), false},
      {(dir / "file" / "below").string(), false},
      {"channel", false},
      {"", false},
      {"project/policy", false},
      // The system's path functions would stop at the NUL byte and find the directory before it.
      {(dir / "channel").string() + std::string(1, '\0'), false},
      {(dir / "channel").string() + std::string("\0/x", 3), false},
      {std::string("/\0", 2), false},
  };
  for (const auto& [path, backend] : cases) EXPECT_EQ(Utilities::ModeUtility::IsValidAndExistingPath(path), backend) << path;
  // Two separate objects, so the pointer returned below shows which implementation was chosen.
  auto front = std::make_shared<int>(1), back = std::make_shared<int>(2);
  EXPECT_EQ(Utilities::ModeUtility::ChooseImplementationForCurrentMode((dir / "channel").string(), front, back), back);
  EXPECT_EQ(Utilities::ModeUtility::ChooseImplementationForCurrentMode("p/q", front, back), front);
  // Removes the link itself and not what it points to; the directory behind it goes as part of the
  // same tree.
  fs::remove_all(dir);
}

TEST(ContractVersionUtilityTest, ChecksOnlyTheContractVersion) {
  struct Case {
    std::string input;
    std::string outcome;  // "ok", code name, or "json" / "null"
    std::string message;
  };
  // When the version is given twice the last one counts, so "1.0" followed by "2.0" is refused as
  // '2.0'. Property names are case-sensitive, which makes "ContractVersion" the same as a missing
  // value. The text null is valid JSON and gets its own message, while empty text, comments and
  // trailing commas are JSON errors.
  const std::vector<Case> cases = {
      {R"({"contractVersion":"1.0","keyId":"x","other":[1,{"a":null}]})", "ok", ""},
      {R"({"contractVersion":"2.0"})", "UNSUPPORTED_CONTRACT_VERSION", "Contract version '2.0' not supported."},
      {R"({"contractVersion":"1.0 "})", "UNSUPPORTED_CONTRACT_VERSION", "Contract version '1.0 ' not supported."},
      {R"({"contractVersion":"1"})", "UNSUPPORTED_CONTRACT_VERSION", "Contract version '1' not supported."},
      {R"({"contractVersion":"1.0","contractVersion":"2.0"})", "UNSUPPORTED_CONTRACT_VERSION",
       "Contract version '2.0' not supported."},
      {R"({"contractVersion":1.0})", "json", ""},
      {R"({"ContractVersion":"1.0"})", "null", "[NullGuard] ContractVersion is null. (Parameter 'ContractVersion')"},
      {R"({})", "null", "[NullGuard] ContractVersion is null. (Parameter 'ContractVersion')"},
      {R"({"contractVersion":null})", "null", "[NullGuard] ContractVersion is null. (Parameter 'ContractVersion')"},
      {"null", "VALIDATION_ERROR", "Input JSON empty."},
      {" null ", "VALIDATION_ERROR", "Input JSON empty."},
      {"", "json", ""},
      {"[]", "json", ""},
      {R"({"contractVersion":"1.0"} x)", "json", ""},
      {R"({"contractVersion":"1.0",})", "json", ""},
      {"{/*c*/\"contractVersion\":\"1.0\"}", "json", ""},
  };
  for (const auto& c : cases) {
    std::string outcome, message;
    try {
      // Input that is refused throws inside this check, so the outcome is then set by one of the
      // handlers below.
      EXPECT_EQ(Utilities::ContractVersionUtility::CheckCompatibility(c.input), "1.0");
      outcome = "ok";
    } catch (const NotationException& e) {
      outcome = ErrorHandling::kErrorCodesJson.Text(e.ErrorCode());
      message = e.Message();
    } catch (const platform::JsonException&) {
      // The message stays empty here, which matches the table: the wording of JSON errors is not
      // compared.
      outcome = "json";
    } catch (const platform::ArgumentNullException& e) {
      outcome = "null";
      message = e.Message();
    }
    EXPECT_EQ(outcome, c.outcome) << c.input;
    EXPECT_EQ(message, c.message) << c.input;
  }
}

}  // namespace
