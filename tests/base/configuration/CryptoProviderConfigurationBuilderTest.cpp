#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <functional>
#include <typeinfo>

#include "BuildInfo.hpp"
#include "base/configuration/ConfigurationException.hpp"
#include "base/configuration/CryptoProviderConfigurationBuilder.hpp"
#include "platform/Exception.hpp"
#include "platform/json/Json.hpp"
#include "tests/base/configuration/ConfigurationTestSupport.hpp"
#include "tests/support/TempDir.hpp"

namespace {

using namespace Trevasko::CryptoProviders::BaseLibrary::Configuration;
using configuration_test::ScopedEnvironment;
using configuration_test::StderrCapture;
using TempDirectory = testsupport::TempDir;
using platform::logging::LogLevel;
using Builder = CryptoProviderConfigurationBuilder;
using Options = CryptoProviderOptions;

// The form in which a parsed identifier prints: lower case with hyphens. Rows give the same
// identifier in other spellings and expect this one back.
constexpr const char* kGuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
// Starts with a blank because it follows the name of the source in every message about a level.
constexpr const char* kLevelWords = " must be one of 'none', 'fatal', 'error', 'warning', 'info', 'debug' or 'verbose'.";
// The two warnings differ only in the source they name, so a row can tell whether the variable or
// the file supplied the old token.
constexpr const char* kDeprecatedFromEnvironment =
    "Configuration warning: environment variable 'TREVASKO_CI_USER_TOKEN' is deprecated. Use environment variable "
    "'TREVASKO_API_TOKEN' or JSON property 'ApiToken' instead.";
constexpr const char* kDeprecatedFromFile =
    "Configuration warning: configuration file 'CIUserToken' is deprecated. Use environment variable "
    "'TREVASKO_API_TOKEN' or JSON property 'ApiToken' instead.";

// One row of the success table. The check gets the loaded options and looks only at the settings
// the row is about.
struct LoadCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> env;
  std::optional<std::string> file;  // written to a temporary file that TREVASKO_CONFIG_FILE names
  std::function<void(const Options&)> check;
  std::string deprecationWarning = {};  // empty: none
};

// What one load produced. Either options or failure is set, never both, so a test must look at
// failure before it uses options.
struct Loaded {
  std::shared_ptr<const Options> options;
  std::exception_ptr failure;
  std::string deprecationWarning;
  std::string stderrText;
  std::string filePath;
};

// Runs one load in isolation. Nothing is thrown to the caller: a failure comes back as a pointer,
// together with everything else observed.
Loaded RunLoad(const std::vector<std::pair<std::string, std::string>>& env, const std::optional<std::string>& file) {
  // Comes first, so that variables from the machine running the test are gone before the row's own
  // are set.
  ScopedEnvironment environment;
  TempDirectory directory;
  Loaded result;
  if (file) {
    // The file is deleted with its directory on return. The path is kept only for comparison with
    // messages.
    result.filePath = directory.Write("config.json", *file).string();
    environment.Set("TREVASKO_CONFIG_FILE", result.filePath);
  }
  // Set after the file variable, so a row can also give TREVASKO_CONFIG_FILE a value of its own.
  for (const auto& [name, value] : env) environment.Set(name, value);
  // Started just before the load, so the captured text can only come from Load.
  StderrCapture capture;
  // Declared outside the try block, so a warning stored before Load throws can still be read.
  std::optional<std::string> deprecationWarning;
  try {
    result.options = Builder::Load(deprecationWarning);
  } catch (...) {
    result.failure = std::current_exception();
  }
  // An absent warning becomes an empty string, which is what rows without a warning expect.
  result.deprecationWarning = deprecationWarning.value_or("");
  // Ends the capture before returning, so that messages of failed checks reach the real standard
  // error.
  result.stderrText = capture.Finish();
  return result;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text. Replacing "a" with "aa" in "a" gives "aa" and
  // stops, where searching the insertion again would never end.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
  return text;
}

// Every setting is tried from its possible sources. Rows with both a variable and a file value
// show which of them wins.
TEST(CryptoProviderConfigurationBuilderTest, LoadsEverySettingFromEnvironmentFileOrDefault) {
  // Some checks refer to this string by reference, so it must outlive the loop below.
  const std::string g = kGuid;
  const std::vector<LoadCase> cases = {
      {"nothing configured gives the defaults", {}, std::nullopt, [](const Options& o) { EXPECT_EQ(o, Options()); }},
      {"an empty object gives the defaults", {}, "{}", [](const Options& o) { EXPECT_EQ(o, Options()); }},
      {"empty config file variable: no file", {{"TREVASKO_CONFIG_FILE", ""}}, std::nullopt,
       [](const Options& o) { EXPECT_EQ(o, Options()); }},
      {"blank config file variable: no file", {{"TREVASKO_CONFIG_FILE", " \t "}}, std::nullopt,
       [](const Options& o) { EXPECT_EQ(o, Options()); }},

      // ApiUrl
      {"default API URL", {}, std::nullopt,
       [](const Options& o) { EXPECT_EQ(o.ApiUrl().OriginalString(), BuildInfo::kDefaultApiUrl); }},
      {"API URL from the environment gets a final slash", {{"TREVASKO_API_URL", "https://Env.example/x"}}, std::nullopt,
       [](const Options& o) {
         // The original string keeps the capital letter of the host and has only the slash
         // appended; the normalised form below has the host in lower case.
         EXPECT_EQ(o.ApiUrl().OriginalString(), "https://Env.example/x/");
         EXPECT_EQ(o.ApiUrl().ToString(), "https://env.example/x/");
       }},
      {"API URL from the file", {}, R"({"ApiUrl": "https://file.example/api/"})",
       [](const Options& o) { EXPECT_EQ(o.ApiUrl().OriginalString(), "https://file.example/api/"); }},
      {"API URL: environment wins over file", {{"TREVASKO_API_URL", "https://env.example/"}},
       R"({"ApiUrl": "https://file.example/"})",
       [](const Options& o) { EXPECT_EQ(o.ApiUrl().OriginalString(), "https://env.example/"); }},
      {"API URL: JSON null counts as not found", {}, R"({"ApiUrl": null})",
       [](const Options& o) { EXPECT_EQ(o.ApiUrl().OriginalString(), BuildInfo::kDefaultApiUrl); }},

      // OrganizationId
      {"organization id from the environment", {{"TREVASKO_ORGANIZATION_ID", g}}, std::nullopt,
       [&](const Options& o) { EXPECT_EQ(o.OrganizationId()->ToString(), g); }},
      {"organization id in 32 digits from the file", {}, R"({"OrganizationId": "0F8FAD5BD9CB469FA16570867728950E"})",
       [&](const Options& o) { EXPECT_EQ(o.OrganizationId()->ToString(), g); }},
      {"organization id in braces with blanks from the file", {},
       R"({"OrganizationId": " {0f8fad5b-d9cb-469f-a165-70867728950e} "})",
       [&](const Options& o) { EXPECT_EQ(o.OrganizationId()->ToString(), g); }},
      {"organization id as hexadecimal fields", {{"TREVASKO_ORGANIZATION_ID",
       "{0x0f8fad5b,0xd9cb,0x469f,{0xa1,0x65,0x70,0x86,0x77,0x28,0x95,0x0e}}"}}, std::nullopt,
       [&](const Options& o) { EXPECT_EQ(o.OrganizationId()->ToString(), g); }},
      {"organization id absent by default", {}, "{}", [](const Options& o) { EXPECT_FALSE(o.OrganizationId()); }},

      // ApiToken and the deprecated token
      {"token from the environment", {{"TREVASKO_API_TOKEN", "tok-env"}}, R"({"ApiToken": "tok-file"})",
       [](const Options& o) { EXPECT_EQ(o.ApiToken(), "tok-env"); }},
      {"token from the file", {}, R"({"ApiToken": "tok-file"})",
       [](const Options& o) { EXPECT_EQ(o.ApiToken(), "tok-file"); }},
      {"empty token variable: empty token, deprecated setting not read",
       {{"TREVASKO_API_TOKEN", ""}, {"TREVASKO_CI_USER_TOKEN", "old"}}, std::nullopt,
       [](const Options& o) { EXPECT_EQ(o.ApiToken(), ""); }},
      {"deprecated token variable", {{"TREVASKO_CI_USER_TOKEN", "old"}}, std::nullopt,
       [](const Options& o) { EXPECT_EQ(o.ApiToken(), "old"); }, kDeprecatedFromEnvironment},
      {"deprecated token variable wins over the deprecated file setting", {{"TREVASKO_CI_USER_TOKEN", "old"}},
       R"({"CIUserToken": "older"})", [](const Options& o) { EXPECT_EQ(o.ApiToken(), "old"); },
       kDeprecatedFromEnvironment},
      {"file token null, deprecated file token used", {}, R"({"ApiToken": null, "CIUserToken": "old"})",
       [](const Options& o) { EXPECT_EQ(o.ApiToken(), "old"); }, kDeprecatedFromFile},
      {"file token wins over the deprecated variable", {{"TREVASKO_CI_USER_TOKEN", "old"}}, R"({"ApiToken": "new"})",
       [](const Options& o) { EXPECT_EQ(o.ApiToken(), "new"); }},
      {"token prefix test is case-sensitive", {{"TREVASKO_API_TOKEN", "Encrypted:abc"}}, std::nullopt,
       [](const Options& o) { EXPECT_EQ(o.ApiToken(), "Encrypted:abc"); }},
      {"no token by default", {}, "{}", [](const Options& o) { EXPECT_FALSE(o.ApiToken()); }},

      // Slugs: texts; any JSON value as its text
      {"slugs from the environment", {{"TREVASKO_PROJECT_SLUG", "proj"}, {"TREVASKO_SIGNING_POLICY_SLUG", "pol"}},
       R"({"ProjectSlug": "x", "SigningPolicySlug": "y"})",
       [](const Options& o) {
         // The file gives "x" and "y" for these two, and both lose to the variables.
         EXPECT_EQ(o.ProjectSlug(), "proj");
         EXPECT_EQ(o.SigningPolicySlug(), "pol");
       }},
      {"slugs from the file: number and literal as text", {}, R"({"ProjectSlug": 4.50e1, "SigningPolicySlug": true})",
       [](const Options& o) {
         // A number keeps the spelling it has in the file: 4.50e1 is not turned into 45.
         EXPECT_EQ(o.ProjectSlug(), "4.50e1");
         // A literal is given its capitalised form, not the "true" written in the file.
         EXPECT_EQ(o.SigningPolicySlug(), "True");
       }},
      {"slug from the file: an object as its JSON text", {}, R"({"ProjectSlug": {"a":[1,false]}})",
       [](const Options& o) { EXPECT_EQ(o.ProjectSlug(), R"({"a":[1,false]})"); }},
      {"last duplicate wins, names match exactly", {}, R"({"ProjectSlug": "a", "projectslug": "b", "ProjectSlug": "c"})",
       [](const Options& o) { EXPECT_EQ(o.ProjectSlug(), "c"); }},
      {"slugs absent by default", {}, "{}",
       [](const Options& o) {
         EXPECT_FALSE(o.ProjectSlug());
         EXPECT_FALSE(o.SigningPolicySlug());
       }},

      // HttpProxy
      {"proxy from the environment, no slash added", {{"http_proxy", "http://proxy.example:3128"}}, std::nullopt,
       [](const Options& o) { EXPECT_EQ(o.HttpProxy()->OriginalString(), "http://proxy.example:3128"); }},
      {"proxy from the file", {}, R"({"HttpProxy": "http://file-proxy.example:8080"})",
       [](const Options& o) { EXPECT_EQ(o.HttpProxy()->Port(), 8080); }},
      {"no proxy by default", {}, "{}", [](const Options& o) { EXPECT_FALSE(o.HttpProxy()); }},

      // Time-outs
      {"time-outs default", {}, "{}",
       [](const Options& o) {
         // Both defaults are in seconds.
         EXPECT_EQ(o.ServiceUnavailableTimeoutInSeconds(), 600);
         EXPECT_EQ(o.HttpRequestTimeoutInSeconds(), 30);
       }},
      {"time-outs with group separator and exponent from the environment",
       {{"TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", "1,200.5"},
        {"TREVASKO_HTTP_REQUEST_TIMEOUT_IN_SECONDS", " 1.5E1 "}},
       std::nullopt,
       [](const Options& o) {
         // The comma is a group separator and the point the decimal sign, so "1,200.5" is 1200.5.
         // The failure table has the opposite spelling, "1.200,5", which is refused.
         EXPECT_EQ(o.ServiceUnavailableTimeoutInSeconds(), 1200.5);
         // The surrounding blanks are ignored and the exponent is applied: 1.5 * 10 = 15.
         EXPECT_EQ(o.HttpRequestTimeoutInSeconds(), 15);
       }},
      {"time-outs from the file as number and as text", {},
       R"({"ServiceUnavailableTimeoutInSeconds": 45, "HttpRequestTimeoutInSeconds": "-5"})",
       [](const Options& o) {
         EXPECT_EQ(o.ServiceUnavailableTimeoutInSeconds(), 45);
         // Given as a JSON string, and negative: conversion accepts text as well as numbers and
         // does not check the range.
         EXPECT_EQ(o.HttpRequestTimeoutInSeconds(), -5);
       }},

      // Log settings
      {"log settings default", {}, "{}",
       [](const Options& o) {
         // By default the console gets nothing and the file gets information and above.
         EXPECT_EQ(o.LogConsoleLevel(), LogLevel::None);
         EXPECT_EQ(o.LogConsoleOutputStream(), LogConsoleOutputStream::StdErr);
         EXPECT_EQ(o.LogFileLevel(), LogLevel::Information);
         EXPECT_EQ(o.LogFileDirectory(), Options::DefaultLogFileDirectory());
       }},
      {"log settings from the file", {},
       R"({"Log": {"Console": {"Level": "Verbose", "OutputStream": "stdout"}, "File": {"Level": "DEBUG", "Directory": "/var/log/t"}}})",
       [](const Options& o) {
         // The word 'Verbose' maps to Trace. Case does not matter for levels and streams, as
         // "DEBUG" and "stdout" show.
         EXPECT_EQ(o.LogConsoleLevel(), LogLevel::Trace);
         EXPECT_EQ(o.LogConsoleOutputStream(), LogConsoleOutputStream::StdOut);
         EXPECT_EQ(o.LogFileLevel(), LogLevel::Debug);
         EXPECT_EQ(o.LogFileDirectory(), "/var/log/t");
       }},
      {"log settings from the environment win over the file",
       {{"TREVASKO_LOG_CONSOLE_LEVEL", "warn"}, {"TREVASKO_LOG_CONSOLE_OUTPUT_STREAM", "STDERR"},
        {"TREVASKO_LOG_FILE_LEVEL", "fatal"}, {"TREVASKO_LOG_FILE_DIRECTORY", ""}},
       R"({"Log": {"Console": {"Level": "error", "OutputStream": "StdOut"}, "File": {"Level": "none", "Directory": "/x"}}})",
       [](const Options& o) {
         EXPECT_EQ(o.LogConsoleLevel(), LogLevel::Warning);
         EXPECT_EQ(o.LogConsoleOutputStream(), LogConsoleOutputStream::StdErr);
         // The word 'fatal' maps to Critical.
         EXPECT_EQ(o.LogFileLevel(), LogLevel::Critical);
         // The variable is set but empty and still wins over "/x" from the file, so the directory
         // is empty and not the default.
         EXPECT_EQ(o.LogFileDirectory(), "");
       }},
      {"a Log object without Console or File gives the defaults", {}, R"({"Log": {}})",
       [](const Options& o) { EXPECT_EQ(o, Options()); }},
      {"a Log string is not looked at when its settings come from the environment",
       {{"TREVASKO_LOG_CONSOLE_LEVEL", "info"}, {"TREVASKO_LOG_CONSOLE_OUTPUT_STREAM", "StdOut"},
        {"TREVASKO_LOG_FILE_LEVEL", "info"}, {"TREVASKO_LOG_FILE_DIRECTORY", "/d"}},
       R"({"Log": "text"})", [](const Options& o) { EXPECT_EQ(o.LogConsoleLevel(), LogLevel::Information); }},

      // Booleans
      {"booleans from the file as literals", {},
       R"({"IncludeDummyX509CertificateForGpgKeys": true, "UseLegacyCryptokiCertificateType": "TRUE"})",
       [](const Options& o) {
         // The first value is a JSON literal and the second a string in capitals; both are
         // accepted.
         EXPECT_TRUE(o.IncludeDummyX509CertificateForGpgKeys());
         EXPECT_TRUE(o.UseLegacyCryptokiCertificateType());
       }},
      {"booleans from the environment with blanks",
       {{"TREVASKO_INCLUDE_DUMMY_X509CERTIFICATE_FOR_GPG_KEYS", " True "},
        {"TREVASKO_USE_LEGACY_CRYPTOKI_CERTIFICATE_TYPE", "false"}},
       R"({"UseLegacyCryptokiCertificateType": true})",
       [](const Options& o) {
         // The variable is " True ": blanks around a boolean are ignored, unlike around a log
         // level.
         EXPECT_TRUE(o.IncludeDummyX509CertificateForGpgKeys());
         // A variable saying false overrides true in the file, so false is not mistaken for a
         // missing value.
         EXPECT_FALSE(o.UseLegacyCryptokiCertificateType());
       }},

      // The file format
      {"comments, byte-order mark and CRLF are accepted", {},
       "\xEF\xBB\xBF// settings\r\n{ /* the project */ \"ProjectSlug\": \"p\" // done\r\n}",
       [](const Options& o) { EXPECT_EQ(o.ProjectSlug(), "p"); }},
      {"escaped and non-ASCII text is decoded", {}, R"({"LogFileDirectory": 1, "Log": {"File": {"Directory": "/tmp/\u00e9\"x"}}})",
       [](const Options& o) { EXPECT_EQ(o.LogFileDirectory(), "/tmp/\xC3\xA9\"x"); }},
  };
  // All rows run even if some fail, and the trace adds the row's name to each message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded result = RunLoad(c.env, c.file);
    // The options pointer is null after a failure, so the row ends here instead of reaching the
    // check below.
    if (result.failure) {
      ADD_FAILURE() << "failed: " << platform::MessageOf(result.failure);
      continue;
    }
    c.check(*result.options);
    // Rows that name no warning expect an empty one, so this also proves that an unused deprecated
    // token is not reported.
    EXPECT_EQ(result.deprecationWarning, c.deprecationWarning);
    // The caller decides where the warning goes: Load itself writes nothing.
    EXPECT_EQ(result.stderrText, "");
  }
}

// One row of a failure table. Rows fill in the type only when the failure is not a
// ConfigurationException.
struct FailureCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> env;
  std::optional<std::string> file;
  // A message that ends in a colon and a blank is only the beginning: the JSON reader's own words
  // follow, and they are not fixed here.
  std::string message;  // "{file}" stands for the configuration file's absolute path
  // A reference suffices, since type information objects last as long as the program.
  const std::type_info& type = typeid(ConfigurationException);
  std::string deprecationWarning = {};
};

TEST(CryptoProviderConfigurationBuilderTest, ReportsEveryFailureWithItsMessage) {
  const std::string ce = "Configuration exception: ";
  const std::vector<FailureCase> cases = {
      {"not valid JSON: trailing comma", {}, R"({"ApiUrl": "https://x.example/",})",
       ce + "config file '{file}' is not a valid JSON document: "},
      {"not valid JSON: empty file", {}, "", ce + "config file '{file}' is not a valid JSON document: "},
      {"not valid JSON: two byte-order marks", {}, "\xEF\xBB\xBF\xEF\xBB\xBF{}",
       ce + "config file '{file}' is not a valid JSON document: '0xEF' is an invalid start of a value."},
      {"not valid JSON: two values", {}, "{} {}", ce + "config file '{file}' is not a valid JSON document: "},
      {"not valid JSON: too deep", {}, std::string(65, '[') + std::string(65, ']'),
       ce + "config file '{file}' is not a valid JSON document: "},
      {"Log is a string", {}, R"({"Log": "text"})",
       "The requested operation requires an element of type 'Object', but the target element has type 'String'.",
       typeid(platform::JsonException)},
      {"Console is a number", {}, R"({"Log": {"Console": 5}})",
       "The requested operation requires an element of type 'Object', but the target element has type 'Number'.",
       typeid(platform::JsonException)},
      {"the document is an array", {}, "[]",
       "The requested operation requires an element of type 'Object', but the target element has type 'Array'.",
       typeid(platform::JsonException)},
      {"empty organization id variable", {{"TREVASKO_ORGANIZATION_ID", ""}}, R"({"OrganizationId": ")" + std::string(kGuid) + "\"}",
       ce + "environment variable 'TREVASKO_ORGANIZATION_ID' is not a GUID."},
      {"organization id in the file as a number", {}, R"({"OrganizationId": 5})",
       ce + "configuration file 'OrganizationId' is not a GUID."},
      {"encrypted token", {{"TREVASKO_API_TOKEN", "encrypted:AQAA"}}, std::nullopt,
       ce + "cannot use DPAPI-encrypted API tokens on non-Windows operating systems."},
      {"registry token from the file", {}, R"({"ApiToken": "registry:HKCU\\x"})",
       ce + "cannot use registry-persisted API tokens on non-Windows operating systems."},
      {"refused deprecated token: the warning is still handed out", {{"TREVASKO_CI_USER_TOKEN", "registry:x"}}, std::nullopt,
       ce + "cannot use registry-persisted API tokens on non-Windows operating systems.",
       typeid(ConfigurationException), kDeprecatedFromEnvironment},
      {"time-out with a decimal comma", {{"TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", "1.200,5"}}, std::nullopt,
       ce + "environment variable 'TREVASKO_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS' is not a number."},
      {"empty time-out variable", {{"TREVASKO_HTTP_REQUEST_TIMEOUT_IN_SECONDS", ""}}, std::nullopt,
       ce + "environment variable 'TREVASKO_HTTP_REQUEST_TIMEOUT_IN_SECONDS' is not a number."},
      {"time-out in the file as an object", {}, R"({"HttpRequestTimeoutInSeconds": {}})",
       ce + "configuration file 'HttpRequestTimeoutInSeconds' is not a number."},
      {"boolean in the file as the number 1", {}, R"({"IncludeDummyX509CertificateForGpgKeys": 1})",
       ce + "configuration file 'IncludeDummyX509CertificateForGpgKeys' is not a boolean."},
      {"boolean variable yes", {{"TREVASKO_USE_LEGACY_CRYPTOKI_CERTIFICATE_TYPE", "yes"}}, std::nullopt,
       ce + "environment variable 'TREVASKO_USE_LEGACY_CRYPTOKI_CERTIFICATE_TYPE' is not a boolean."},
      {"malformed API URL", {{"TREVASKO_API_URL", "api.example/path"}}, std::nullopt,
       ce + "API URL is not a valid URI: Invalid URI: The format of the URI could not be determined."},
      {"empty API URL becomes a lone slash", {{"TREVASKO_API_URL", ""}}, std::nullopt,
       ce + "API URL is not a valid URI: Invalid URI: The format of the URI could not be determined."},
      {"malformed proxy: the URI failure itself", {{"http_proxy", "proxy.example:3128"}}, std::nullopt,
       "Invalid URI: The format of the URI could not be determined.", typeid(platform::UriFormatException)},
      {"empty proxy variable", {{"http_proxy", ""}}, std::nullopt, "Invalid URI: The URI is empty.",
       typeid(platform::UriFormatException)},
      {"empty TLS client certificate variable", {{"TREVASKO_TLS_CLIENT_CERTIFICATE", ""}}, std::nullopt,
       ce + "cannot use TLS client certificates on non-Windows operating systems."},
      {"TLS client certificate in the file", {}, R"({"TlsClientCertificate": "CN=me"})",
       ce + "cannot use TLS client certificates on non-Windows operating systems."},
      {"console level", {{"TREVASKO_LOG_CONSOLE_LEVEL", "loud"}}, std::nullopt,
       ce + "environment variable 'TREVASKO_LOG_CONSOLE_LEVEL'" + kLevelWords},
      {"file level with a leading blank", {}, R"({"Log": {"File": {"Level": " info"}}})",
       ce + "configuration file 'Log.File.Level'" + kLevelWords},
      {"console stream with a blank", {}, R"({"Log": {"Console": {"OutputStream": "StdOut "}}})",
       ce + "configuration file 'Log.Console.OutputStream' must be either 'StdOut' or 'StdErr'."},
      {"console stream as a number", {{"TREVASKO_LOG_CONSOLE_OUTPUT_STREAM", "0"}}, std::nullopt,
       ce + "environment variable 'TREVASKO_LOG_CONSOLE_OUTPUT_STREAM' must be either 'StdOut' or 'StdErr'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded result = RunLoad(c.env, c.file);
    if (!result.failure) {
      ADD_FAILURE() << "loaded: " << result.options->ToString();
      continue;
    }
    try {
      std::rethrow_exception(result.failure);
    } catch (const platform::Exception& e) {
      EXPECT_EQ(typeid(e), c.type) << e.TypeName();
      const std::string expected = Replace(c.message, "{file}", result.filePath);
      if (expected.ends_with(": ")) {
        EXPECT_TRUE(e.Message().starts_with(expected)) << e.Message();
        EXPECT_GT(e.Message().size(), expected.size()) << "the reader's message is missing";
      } else {
        EXPECT_EQ(e.Message(), expected);
      }
    }
    EXPECT_EQ(result.deprecationWarning, c.deprecationWarning);
    EXPECT_EQ(result.stderrText, "");
  }
}

// The order of checks decides which message a user with several mistakes sees first, so changing
// the order in Load changes behaviour and fails here.
TEST(CryptoProviderConfigurationBuilderTest, TheFirstFailingCheckInLoadOrderWins) {
  // Each case combines two faults; the message names the one that Load checks first.
  const std::string ce = "Configuration exception: ";
  // Read from top to bottom, the rows link each check to a later one: file syntax, organization
  // id, token, time-outs, booleans, API URL, proxy, TLS certificate, console level, console
  // stream, file level. In the last row the document is a string, and looking up a setting in it
  // fails before the bad organization id is converted.
  const std::vector<FailureCase> cases = {
      {"invalid file before a bad organization id", {{"TREVASKO_ORGANIZATION_ID", "x"}}, "{,}",
       ce + "config file '{file}' is not a valid JSON document: "},
      {"organization id before the level", {{"TREVASKO_ORGANIZATION_ID", "x"}, {"TREVASKO_LOG_FILE_LEVEL", "x"}},
       std::nullopt, ce + "environment variable 'TREVASKO_ORGANIZATION_ID' is not a GUID."},
      {"organization id before the token", {{"TREVASKO_ORGANIZATION_ID", "x"}, {"TREVASKO_API_TOKEN", "registry:x"}},
       std::nullopt, ce + "environment variable 'TREVASKO_ORGANIZATION_ID' is not a GUID."},
      {"token before the time-outs", {{"TREVASKO_API_TOKEN", "encrypted:x"}, {"TREVASKO_HTTP_REQUEST_TIMEOUT_IN_SECONDS", "x"}},
       std::nullopt, ce + "cannot use DPAPI-encrypted API tokens on non-Windows operating systems."},
      {"time-out before a boolean",
       {{"TREVASKO_HTTP_REQUEST_TIMEOUT_IN_SECONDS", "x"}, {"TREVASKO_USE_LEGACY_CRYPTOKI_CERTIFICATE_TYPE", "x"}},
       std::nullopt, ce + "environment variable 'TREVASKO_HTTP_REQUEST_TIMEOUT_IN_SECONDS' is not a number."},
      {"boolean before the API URL", {{"TREVASKO_USE_LEGACY_CRYPTOKI_CERTIFICATE_TYPE", "x"}, {"TREVASKO_API_URL", "x"}},
       std::nullopt, ce + "environment variable 'TREVASKO_USE_LEGACY_CRYPTOKI_CERTIFICATE_TYPE' is not a boolean."},
      {"API URL before the proxy", {{"TREVASKO_API_URL", "x"}, {"http_proxy", "x"}}, std::nullopt,
       ce + "API URL is not a valid URI: Invalid URI: The format of the URI could not be determined."},
      {"proxy before the TLS certificate", {{"http_proxy", "x"}, {"TREVASKO_TLS_CLIENT_CERTIFICATE", "x"}}, std::nullopt,
       "Invalid URI: The format of the URI could not be determined.", typeid(platform::UriFormatException)},
      {"TLS certificate before the console level",
       {{"TREVASKO_TLS_CLIENT_CERTIFICATE", "x"}, {"TREVASKO_LOG_CONSOLE_LEVEL", "x"}}, std::nullopt,
       ce + "cannot use TLS client certificates on non-Windows operating systems."},
      {"console level before the console stream",
       {{"TREVASKO_LOG_CONSOLE_LEVEL", "x"}, {"TREVASKO_LOG_CONSOLE_OUTPUT_STREAM", "x"}}, std::nullopt,
       ce + "environment variable 'TREVASKO_LOG_CONSOLE_LEVEL'" + kLevelWords},
      {"console stream before the file level",
       {{"TREVASKO_LOG_CONSOLE_OUTPUT_STREAM", "x"}, {"TREVASKO_LOG_FILE_LEVEL", "x"}}, std::nullopt,
       ce + "environment variable 'TREVASKO_LOG_CONSOLE_OUTPUT_STREAM' must be either 'StdOut' or 'StdErr'."},
      {"wrong-type lookup at the first setting read from the file", {{"TREVASKO_ORGANIZATION_ID", "x"}}, "\"text\"",
       "The requested operation requires an element of type 'Object', but the target element has type 'String'.",
       typeid(platform::JsonException)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded result = RunLoad(c.env, c.file);
    // Must stop the test here, because rethrowing a null exception pointer is undefined.
    ASSERT_TRUE(result.failure);
    try {
      std::rethrow_exception(result.failure);
    } catch (const platform::Exception& e) {
      EXPECT_EQ(typeid(e), c.type) << e.TypeName();
      const std::string expected = Replace(c.message, "{file}", result.filePath);
      // Same rule as in the table above: an expected text ending in a colon and a blank is
      // compared as a prefix.
      if (expected.ends_with(": ")) EXPECT_TRUE(e.Message().starts_with(expected)) << e.Message();
      else EXPECT_EQ(e.Message(), expected);
    }
  }
}

// Covers a missing file, a directory in place of a file and a path that leads through a regular
// file. Each keeps its own reason behind the common prefix.
TEST(CryptoProviderConfigurationBuilderTest, UnreadableConfigFileIsAConfigurationFailure) {
  TempDirectory directory;
  // An ordinary file that the last case uses as if it were a directory.
  const std::string regular = directory.Write("regular.json", "{}").string();
  const std::string prefix =
      "Configuration exception: config file set via 'TREVASKO_CONFIG_FILE' environment variable cannot be read: ";
  const std::string base = directory.Path().string();
  // Messages show the path in normalised form. The second case goes through "sub", which was never
  // created, and is still reported as missing.json directly in the directory, so the dots are
  // resolved as text and not by the file system.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {base + "/missing.json", prefix + "Could not find file '" + base + "/missing.json'."},
      {base + "/./sub/../missing.json", prefix + "Could not find file '" + base + "/missing.json'."},
      {base, prefix + "Access to the path '" + base + "' is denied."},
      {regular + "/inner.json", prefix + "Could not find a part of the path '" + regular + "/inner.json'."},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    // The variable is set by the row itself, as RunLoad writes no file when given none.
    Loaded result = RunLoad({{"TREVASKO_CONFIG_FILE", path}}, std::nullopt);
    ASSERT_TRUE(result.failure);
    try {
      std::rethrow_exception(result.failure);
    } catch (const ConfigurationException& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
}

// Root reads every file; a file system user of nobody takes that power from this thread (and
// only from it) until the scope ends, so the kernel refuses the file to this thread as to anyone.
class ScopedFileSystemUserWhenRoot {
 public:
  // Does nothing for an ordinary user, to whom file permissions apply anyway.
  ScopedFileSystemUserWhenRoot() : root_(::geteuid() == 0) {
    // On Linux, moving the file system user from 0 to another value also drops the capabilities
    // that let root bypass file permissions. The number 65534 is the usual one for nobody.
    if (root_) ::setfsuid(65534);
  }
  ~ScopedFileSystemUserWhenRoot() {
    // Going back to 0 restores those capabilities, which later tests and the clean-up of temporary
    // directories may need.
    if (root_) ::setfsuid(0);
  }
  // Not copyable: the destructor of a copy would give root its power back before the scope ends.
  ScopedFileSystemUserWhenRoot(const ScopedFileSystemUserWhenRoot&) = delete;
  ScopedFileSystemUserWhenRoot& operator=(const ScopedFileSystemUserWhenRoot&) = delete;

 private:
  // Remembered from construction, so the destructor undoes only what was actually changed.
  bool root_;
};

// The file exists but may not be opened. The failure must read like the other access failures and
// not like a missing file.
TEST(CryptoProviderConfigurationBuilderTest, UnreadableForOtherUsersIsAConfigurationFailure) {
  TempDirectory directory;
  const std::string path = directory.Write("locked.json", "{}").string();
  // Removes the owner's rights too, so the test also works when an ordinary user runs it and owns
  // the file.
  std::filesystem::permissions(path, std::filesystem::perms::none);
  // The file alone is closed: its directory lets anyone through.
  std::filesystem::permissions(directory.Path(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
  // RunLoad is not used here: Load is called directly, so that the change of user covers that call
  // and nothing else.
  ScopedEnvironment environment;
  environment.Set("TREVASKO_CONFIG_FILE", path);
  // Declared outside the inner block, so it can be examined after the user has been restored.
  std::exception_ptr failure;
  {
    // Ends with this block, before the checks and before the directory is removed.
    ScopedFileSystemUserWhenRoot user;
    try {
      std::optional<std::string> deprecationWarning;
      Builder::Load(deprecationWarning);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // If the file could be read after all, there is no failure and the message check below would
  // have nothing to examine.
  ASSERT_TRUE(failure);
  EXPECT_EQ(platform::MessageOf(failure),
            "Configuration exception: config file set via 'TREVASKO_CONFIG_FILE' environment variable cannot be read: "
            "Access to the path '" + path + "' is denied.");
}

// A relative path is resolved against the current directory, and messages show the resulting
// absolute path, both for a missing file and for one that is not valid JSON.
TEST(CryptoProviderConfigurationBuilderTest, RelativeConfigFilePathIsTakenFromTheWorkingDirectory) {
  TempDirectory directory;
  directory.Write("relative.json", R"({"ProjectSlug": "rel"})");
  // The working directory belongs to the whole process, so it is remembered here and put back
  // before the first check.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(directory.Path());
  Loaded found = RunLoad({{"TREVASKO_CONFIG_FILE", "relative.json"}}, std::nullopt);
  // No file of this name is written, so this load has to fail.
  Loaded broken = RunLoad({{"TREVASKO_CONFIG_FILE", "broken.json"}}, std::nullopt);
  // A lone opening brace: the file can be read but not parsed, which leads to the other kind of
  // message.
  directory.Write("invalid.json", "{");
  Loaded invalid = RunLoad({{"TREVASKO_CONFIG_FILE", "invalid.json"}}, std::nullopt);
  // Done before the assertions, since a failing ASSERT returns at once and would leave the process
  // in a directory that is about to be deleted.
  std::filesystem::current_path(previous);

  ASSERT_FALSE(found.failure) << platform::MessageOf(found.failure);
  EXPECT_EQ(found.options->ProjectSlug(), "rel");
  // Quotes are part of the search text, so the complete path must match and not just its ending.
  EXPECT_NE(platform::MessageOf(broken.failure).find("'" + (directory.Path() / "broken.json").string() + "'"),
            std::string::npos);
  EXPECT_TRUE(platform::MessageOf(invalid.failure)
                  .starts_with("Configuration exception: config file '" + (directory.Path() / "invalid.json").string() +
                               "' is not a valid JSON document: "));
}

// Calls the getter directly to see the source description, from which the error messages of Load
// are built.
TEST(CryptoProviderConfigurationBuilderTest, StringGetterReportsItsSource) {
  ScopedEnvironment environment;
  // Set but empty: the getter must return the empty text with the variable as source, not the
  // default "info".
  environment.Set("TREVASKO_LOG_FILE_LEVEL", "");
  // The file supplies a nested text and a literal. The literal false must come back as the text
  // "False".
  platform::json::Value document = platform::json::Parse(R"({"Log": {"File": {"Directory": "/d"}}, "ApiUrl": false})");
  struct Case {
    std::vector<std::string> path;
    std::string name, variable;
    std::optional<std::string> defaultValue;
    ConfigValue expected;
  };
  // The path and name are joined with dots for a file setting: {"Log", "File"} and "Directory"
  // give 'Log.File.Directory'. A setting found nowhere returns its default, which may be absent,
  // with the source 'default value'.
  const std::vector<Case> cases = {
      {{"Log", "File"}, "Level", "TREVASKO_LOG_FILE_LEVEL", "info", {"", "environment variable 'TREVASKO_LOG_FILE_LEVEL'"}},
      {{"Log", "File"}, "Directory", "TREVASKO_LOG_FILE_DIRECTORY", "x", {"/d", "configuration file 'Log.File.Directory'"}},
      {{}, "ApiUrl", "TREVASKO_API_URL", "x", {"False", "configuration file 'ApiUrl'"}},
      {{"Log", "Console"}, "Level", "TREVASKO_LOG_CONSOLE_LEVEL", "none", {"none", "default value"}},
      {{}, "ProjectSlug", "TREVASKO_PROJECT_SLUG", std::nullopt, {std::nullopt, "default value"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Builder::GetStringConfigValue(&document, c.path, c.name, c.variable, c.defaultValue), c.expected);
  }
  // A null document means that there is no configuration file; the lookup then goes from the
  // variable straight to the default.
  EXPECT_EQ(Builder::GetStringConfigValue(nullptr, {}, "ApiUrl", "TREVASKO_API_URL", "d"),
            ConfigValue("d", "default value"));
}

// Tests the conversions without a load, which allows odd words to be tried quickly and with a
// made-up source name.
TEST(CryptoProviderConfigurationBuilderTest, ConversionsOfTokensAndWords) {
  EXPECT_EQ(Builder::ParseApiToken(""), "");
  // The prefix counts only at the very beginning and only in lower case. Other tokens come back
  // unchanged, and a bare prefix with nothing after it is still refused.
  EXPECT_EQ(Builder::ParseApiToken("xencrypted:"), "xencrypted:");
  EXPECT_EQ(Builder::ParseApiToken("Registry:x"), "Registry:x");
  EXPECT_THROW(Builder::ParseApiToken("encrypted:"), ConfigurationException);

  // Several words share a level: trace and verbose, info and information, warn and warning, fatal
  // and critical. Case is ignored.
  const std::vector<std::pair<const char*, LogLevel>> levels = {
      {"trace", LogLevel::Trace},         {"VERBOSE", LogLevel::Trace},      {"Debug", LogLevel::Debug},
      {"info", LogLevel::Information},    {"Information", LogLevel::Information},
      {"WARN", LogLevel::Warning},        {"warning", LogLevel::Warning},    {"error", LogLevel::Error},
      {"Fatal", LogLevel::Critical},      {"critical", LogLevel::Critical},  {"NONE", LogLevel::None},
  };
  for (const auto& [word, level] : levels) {
    SCOPED_TRACE(word);
    EXPECT_EQ(Builder::ConvertToLogLevel(word, "src"), level);
  }
  // Levels are matched as whole words without trimming. Blanks, a plural, a number and even a
  // final line break are refused.
  for (const char* word : {"", "info ", "warnings", "2", "Information\n"}) {
    SCOPED_TRACE(word);
    try {
      Builder::ConvertToLogLevel(word, "src");
      ADD_FAILURE() << "converted";
    } catch (const ConfigurationException& e) {
      // The source text "src" is copied into the message as given, followed by the list of
      // accepted words.
      EXPECT_EQ(e.Message(), std::string("Configuration exception: src") + kLevelWords);
    }
  }
  // Mixed case is accepted for streams too, while the leading blank two lines below is not.
  EXPECT_EQ(Builder::ConvertToLogConsoleOutputStream("sTdOuT", "s"), LogConsoleOutputStream::StdOut);
  EXPECT_EQ(Builder::ConvertToLogConsoleOutputStream("STDERR", "s"), LogConsoleOutputStream::StdErr);
  EXPECT_THROW(Builder::ConvertToLogConsoleOutputStream(" StdErr", "s"), ConfigurationException);
  // The text already ends in a slash, so no second one is added. Only the host changes to lower
  // case.
  EXPECT_EQ(Builder::ConvertToApiUrlUri("https://Api.Example/api/").ToString(), "https://api.example/api/");
}

}  // namespace
