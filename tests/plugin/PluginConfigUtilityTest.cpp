/*
 * These tests check how per-request plugin settings are laid over the options from start-up.
 * Outcome runs the parser on one configuration and turns success or failure into a single string,
 * which lets one table cover refusals of different exception types. Further tests check when the
 * start-up object itself is returned and which values the parsed options hold.
 */
#include <gtest/gtest.h>

#include "base/configuration/CryptoProviderOptions.hpp"
#include "platform/Exception.hpp"
#include "plugin/ErrorHandling/NotationException.hpp"
#include "plugin/Utilities/PluginConfigUtility.hpp"

namespace {

using Trevasko::CryptoProviders::BaseLibrary::Configuration::CryptoProviderOptions;
using Trevasko::CryptoProviders::Notation::ErrorHandling::NotationException;
using Trevasko::CryptoProviders::Notation::Utilities::PluginConfigUtility;
using Config = PluginConfigUtility::PluginConfig;

// Each call builds a new object, so a test that compares object identity has to keep the pointer
// it got.
std::shared_ptr<const CryptoProviderOptions> StartUp() {
  auto options = std::make_shared<CryptoProviderOptions>();
  options->SetApiToken(std::string("configured-token"));
  return options;
}

// "ok" or the failure's kind and message (with the inner message for wrapped failures).
std::string Outcome(const Config& config, std::shared_ptr<const CryptoProviderOptions>* result = nullptr) {
  // The prefix tells which exception type came out. Exceptions of other types are not caught here
  // and fail the test. The result pointer is written only on success.
  try {
    auto options = PluginConfigUtility::ParsePluginConfig(StartUp(), config);
    if (result) *result = options;
    return "ok";
  } catch (const NotationException& e) {
    std::string inner = platform::MessageOf(e.InnerException());
    return "notation: " + e.Message() + (inner.empty() ? "" : " <- " + inner);
  } catch (const platform::FormatException& e) {
    return "format: " + e.Message();
  } catch (const platform::ArgumentException& e) {
    return "argument: " + e.Message();
  }
}

TEST(PluginConfigUtilityTest, NoConfigOrNoKeysKeepsTheStartUpObject) {
  auto options = StartUp();
  // Comparing shared pointers compares addresses, so these lines demand the very same object and
  // not an equal copy.
  EXPECT_EQ(PluginConfigUtility::ParsePluginConfig(options, std::nullopt), options);
  EXPECT_EQ(PluginConfigUtility::ParsePluginConfig(options, Config{}), options);
  // A known key with a null value counts as not given.
  EXPECT_EQ(PluginConfigUtility::ParsePluginConfig(options, Config{{"ApiToken", std::nullopt}}), options);
}

TEST(PluginConfigUtilityTest, RefusalsAndTheirOrder) {
  // Unknown names are collected in the order given and reported before any value is parsed: the
  // bad OrganizationId between 'foo' and 'Bar' is not mentioned. Keys that differ only in case are
  // duplicates. ApiUrl is parsed before OrganizationId, so its error wins when both are bad. The
  // too large timeout comes as a notation failure, while "120.5" and an empty timeout come as a
  // bare format failure.
  const std::vector<std::pair<Config, std::string>> cases = {
      {{{"foo", "1"}, {"OrganizationId", "bad"}, {"Bar", "2"}}, "notation: Unknown pluginConfig parameter(s): 'foo', 'Bar'."},
      {{{"ProjectSlug", "p"}}, "notation: Unknown pluginConfig parameter(s): 'ProjectSlug'."},
      {{{"ApiUrl", "a"}, {"apiurl", "b"}}, "argument: An item with the same key has already been added. Key: apiurl"},
      {{{"ApiUrl", "not a uri"}, {"OrganizationId", "bad"}}, "notation: Cannot parse pluginConfig parameter 'ApiUrl'. <- Invalid URI"},
      {{{"organizationid", ""}}, "notation: Cannot parse pluginConfig parameter 'OrganizationId'."},
      {{{"ApiToken", "registry:x"}}, "notation: Cannot parse pluginConfig parameter 'ApiToken'."},
      {{{"HttpProxy", "::"}}, "notation: Cannot parse pluginConfig parameter 'HttpProxy'."},
      {{{"TlsClientCertificate", ""}},
       "notation: Cannot parse pluginConfig parameter 'TlsClientCertificate'. <- Configuration exception: cannot use TLS "
       "client certificates on non-Windows operating systems."},
      {{{"ServiceUnavailableTimeoutInSeconds", "99999999999"}},
       "notation: Cannot parse pluginConfig parameter 'ServiceUnavailableTimeoutInSeconds'."},
      {{{"HttpRequestTimeoutInSeconds", "120.5"}}, "format: The input string '120.5' was not in a correct format."},
      {{{"HttpRequestTimeoutInSeconds", ""}}, "format: The input string '' was not in a correct format."},
  };
  for (const auto& [config, expected] : cases) {
    std::string outcome = Outcome(config);
    // Only the beginning is compared, as long as the expected text, so an entry may leave out the
    // end of an inner message. The whole outcome is printed on a mismatch.
    EXPECT_EQ(outcome.substr(0, expected.size()), expected) << outcome;
  }
}

TEST(PluginConfigUtilityTest, AppliesKnownKeysToACopy) {
  std::shared_ptr<const CryptoProviderOptions> result;
  // Has to be an ASSERT: after a failure the result is still null, and the lines below dereference
  // it. The keys "apiurl" and "HTTPPROXY" also show that case is ignored.
  ASSERT_EQ(Outcome({{"apiurl", "https://other.example/api"},
                     {"HTTPPROXY", "http://proxy.example:3128"},
                     {"ServiceUnavailableTimeoutInSeconds", " +120 "},
                     {"HttpRequestTimeoutInSeconds", "-5"},
                     {"ApiToken", ""},
                     {"OrganizationId", "{6B29FC40-CA47-1067-B31D-00DD010662DA}"}},
                    &result),
            "ok");
  // The address gains a closing slash, while the proxy below keeps its original text.
  EXPECT_EQ(result->ApiUrl().ToString(), "https://other.example/api/");
  EXPECT_EQ(result->HttpProxy()->OriginalString(), "http://proxy.example:3128");
  // Outer blanks and a plus sign are accepted, so " +120 " gives 120.
  EXPECT_EQ(result->ServiceUnavailableTimeoutInSeconds(), 120);
  // Parsing does no range check here: a negative timeout is taken as it is.
  EXPECT_EQ(result->HttpRequestTimeoutInSeconds(), -5);
  // An empty token is a given value and replaces the configured one; it is not the same as a null
  // value.
  EXPECT_EQ(result->ApiToken(), std::optional<std::string>(""));
  // The braces are dropped and the digits come back in lower case.
  EXPECT_EQ(result->OrganizationId()->ToString(), "6b29fc40-ca47-1067-b31d-00dd010662da");
  // The start-up options are untouched.
  EXPECT_EQ(StartUp()->ApiToken(), std::optional<std::string>("configured-token"));
}

}  // namespace
