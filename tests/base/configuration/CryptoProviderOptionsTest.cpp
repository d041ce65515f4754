#include <gtest/gtest.h>

#include <limits>

#include "BuildInfo.hpp"
#include "base/configuration/CryptoProviderOptions.hpp"
#include "platform/json/Json.hpp"
#include "tests/support/TestCa.hpp"

namespace {

using namespace Trevasko::CryptoProviders::BaseLibrary::Configuration;
using platform::logging::LogLevel;

constexpr const char* kToken = "secret-token-1234";

CryptoProviderOptions FullOptions() {
  CryptoProviderOptions o;
  o.SetApiUrl(platform::Uri::Parse("https://Api.Example/api/"));
  o.SetOrganizationId(platform::Guid::Parse("0F8FAD5B-D9CB-469F-A165-70867728950E"));
  o.SetApiToken(kToken);
  o.SetProjectSlug("proj");
  o.SetSigningPolicySlug("pol \"quoted\"");
  o.SetHttpProxy(platform::Uri::Parse("http://Proxy.Example:3128"));
  o.SetServiceUnavailableTimeoutInSeconds(1200.5);
  o.SetHttpRequestTimeoutInSeconds(1e20);
  o.SetLogConsoleLevel(LogLevel::Warning);
  o.SetLogConsoleOutputStream(LogConsoleOutputStream::StdOut);
  o.SetLogFileLevel(LogLevel::Trace);
  o.SetLogFileDirectory("/var/log/trevasko");
  o.SetIncludeDummyX509CertificateForGpgKeys(true);
  return o;
}

TEST(CryptoProviderOptionsTest, DefaultsAndTheirTextForm) {
  CryptoProviderOptions o;
  EXPECT_EQ(o.ApiUrl().OriginalString(), BuildInfo::kDefaultApiUrl);
  EXPECT_EQ(o.LogFileDirectory(), CryptoProviderOptions::DefaultLogFileDirectory());
  EXPECT_EQ(o.ToString(),
            std::string("CryptoProviderOptions { ApiUrl = ") + BuildInfo::kDefaultApiUrl +
                ", OrganizationId = , ApiToken = , ProjectSlug = , SigningPolicySlug = , HttpProxy = , "
                "TlsClientCertificate = , TlsClientCertificateThumbprint = , ServiceUnavailableTimeoutInSeconds = 600, "
                "HttpRequestTimeoutInSeconds = 30, LogConsoleLevel = None, LogConsoleOutputStream = StdErr, "
                "LogFileLevel = Information, LogFileDirectory = " +
                CryptoProviderOptions::DefaultLogFileDirectory() +
                ", IncludeDummyX509CertificateForGpgKeys = False, UseLegacyCryptokiCertificateType = False }");
  EXPECT_EQ(o.ToJson(),
            std::string(R"({"ApiUrl":")") + BuildInfo::kDefaultApiUrl +
                R"(","OrganizationId":null,"ApiToken":null,"ProjectSlug":null,"SigningPolicySlug":null,"HttpProxy":null,)"
                R"("TlsClientCertificateThumbprint":null,"ServiceUnavailableTimeoutInSeconds":600,)"
                R"("HttpRequestTimeoutInSeconds":30,"LogConsoleLevel":6,"LogConsoleOutputStream":1,"LogFileLevel":2,)"
                R"("LogFileDirectory":")" + CryptoProviderOptions::DefaultLogFileDirectory() +
                R"(","IncludeDummyX509CertificateForGpgKeys":false,"UseLegacyCryptokiCertificateType":false})");
}

TEST(CryptoProviderOptionsTest, TextAndJsonFormsRedactTheToken) {
  CryptoProviderOptions o = FullOptions();
  EXPECT_EQ(o.ToString(),
            "CryptoProviderOptions { ApiUrl = https://api.example/api/, "
            "OrganizationId = 0f8fad5b-d9cb-469f-a165-70867728950e, ApiToken = <RedactedApiToken>, ProjectSlug = proj, "
            "SigningPolicySlug = pol \"quoted\", HttpProxy = http://proxy.example:3128/, TlsClientCertificate = , "
            "TlsClientCertificateThumbprint = , ServiceUnavailableTimeoutInSeconds = 1200.5, "
            "HttpRequestTimeoutInSeconds = 1E+20, LogConsoleLevel = Warning, LogConsoleOutputStream = StdOut, "
            "LogFileLevel = Trace, LogFileDirectory = /var/log/trevasko, IncludeDummyX509CertificateForGpgKeys = True, "
            "UseLegacyCryptokiCertificateType = False }");
  const std::string json = o.ToJson();
  EXPECT_EQ(json,
            R"({"ApiUrl":"https://Api.Example/api/","OrganizationId":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
            R"("ApiToken":"\u003CRedactedApiToken\u003E","ProjectSlug":"proj","SigningPolicySlug":"pol \u0022quoted\u0022",)"
            R"("HttpProxy":"http://Proxy.Example:3128","TlsClientCertificateThumbprint":null,)"
            R"("ServiceUnavailableTimeoutInSeconds":1200.5,"HttpRequestTimeoutInSeconds":1E+20,"LogConsoleLevel":3,)"
            R"("LogConsoleOutputStream":0,"LogFileLevel":0,"LogFileDirectory":"/var/log/trevasko",)"
            R"("IncludeDummyX509CertificateForGpgKeys":true,"UseLegacyCryptokiCertificateType":false})");
  platform::json::Value parsed = platform::json::Parse(json);
  EXPECT_EQ(parsed.Members().size(), 15u);
  EXPECT_EQ(parsed.Find("ApiToken")->Text(), "<RedactedApiToken>");
  EXPECT_EQ(o.ToString().find(kToken), std::string::npos);
  EXPECT_EQ(json.find(kToken), std::string::npos);

  o.SetApiToken(std::string());  // an empty token is still a token
  EXPECT_NE(o.ToString().find("ApiToken = <RedactedApiToken>,"), std::string::npos);
  EXPECT_TRUE(platform::json::Parse(o.ToJson()).Find("ApiToken")->IsString());
}

TEST(CryptoProviderOptionsTest, TextAndJsonFormsRedactUrlPasswords) {
  CryptoProviderOptions o = FullOptions();
  o.SetHttpProxy(platform::Uri::Parse("http://proxy-user:proxy-pa%24s@Proxy.Example:3128"));
  o.SetApiUrl(platform::Uri::Parse("https://api-user:pw@Api.Example/api/"));
  EXPECT_NE(o.ToString().find("HttpProxy = http://proxy-user:***@proxy.example:3128/,"), std::string::npos) << o.ToString();
  EXPECT_NE(o.ToString().find("ApiUrl = https://api-user:***@api.example/api/,"), std::string::npos) << o.ToString();
  const auto json = platform::json::Parse(o.ToJson());
  EXPECT_EQ(json.Find("HttpProxy")->Text(), "http://proxy-user:***@Proxy.Example:3128");
  EXPECT_EQ(json.Find("ApiUrl")->Text(), "https://api-user:***@Api.Example/api/");
}

TEST(CryptoProviderOptionsTest, EqualityComparesEveryMember) {
  const CryptoProviderOptions base = FullOptions();
  EXPECT_EQ(*CryptoProviderOptions::CopyFrom(base), base);

  using Change = void (*)(CryptoProviderOptions&);
  const std::vector<std::pair<const char*, Change>> changes = {
      {"ApiUrl", [](CryptoProviderOptions& o) { o.SetApiUrl(platform::Uri::Parse("https://api.example/api/v2/")); }},
      {"OrganizationId", [](CryptoProviderOptions& o) { o.SetOrganizationId(std::nullopt); }},
      {"ApiToken", [](CryptoProviderOptions& o) { o.SetApiToken("other"); }},
      {"ProjectSlug", [](CryptoProviderOptions& o) { o.SetProjectSlug("PROJ"); }},
      {"SigningPolicySlug", [](CryptoProviderOptions& o) { o.SetSigningPolicySlug(std::nullopt); }},
      {"HttpProxy", [](CryptoProviderOptions& o) { o.SetHttpProxy(platform::Uri::Parse("http://proxy.example:3129")); }},
      {"ServiceUnavailableTimeoutInSeconds", [](CryptoProviderOptions& o) { o.SetServiceUnavailableTimeoutInSeconds(1); }},
      {"HttpRequestTimeoutInSeconds", [](CryptoProviderOptions& o) { o.SetHttpRequestTimeoutInSeconds(1); }},
      {"LogConsoleLevel", [](CryptoProviderOptions& o) { o.SetLogConsoleLevel(LogLevel::Error); }},
      {"LogConsoleOutputStream", [](CryptoProviderOptions& o) { o.SetLogConsoleOutputStream(LogConsoleOutputStream::StdErr); }},
      {"LogFileLevel", [](CryptoProviderOptions& o) { o.SetLogFileLevel(LogLevel::Debug); }},
      {"LogFileDirectory", [](CryptoProviderOptions& o) { o.SetLogFileDirectory("/other"); }},
      {"IncludeDummyX509CertificateForGpgKeys", [](CryptoProviderOptions& o) { o.SetIncludeDummyX509CertificateForGpgKeys(false); }},
      {"UseLegacyCryptokiCertificateType", [](CryptoProviderOptions& o) { o.SetUseLegacyCryptokiCertificateType(true); }},
  };
  for (const auto& [member, change] : changes) {
    SCOPED_TRACE(member);
    auto copy = CryptoProviderOptions::CopyFrom(base);
    change(*copy);
    EXPECT_FALSE(*copy == base);
  }

  // URIs compare in canonical form; not-a-number equals not-a-number.
  auto copy = CryptoProviderOptions::CopyFrom(base);
  copy->SetApiUrl(platform::Uri::Parse("HTTPS://API.EXAMPLE:443/api/"));
  copy->SetHttpRequestTimeoutInSeconds(std::numeric_limits<double>::quiet_NaN());
  auto other = CryptoProviderOptions::CopyFrom(*copy);
  EXPECT_EQ(*copy, *other);
  EXPECT_EQ(copy->ApiUrl(), base.ApiUrl());
}

TEST(CryptoProviderOptionsTest, CertificateShowsInTheTextFormAndOnlyItsThumbprintInTheJsonForm) {
  auto certificate = testsupport::TestCa::SelfSigned(testsupport::KeyType::EcP256, "Options Test").Parsed();
  CryptoProviderOptions o;
  o.SetTlsClientCertificate(certificate);
  EXPECT_EQ(o.TlsClientCertificateThumbprint(), certificate->Thumbprint());
  EXPECT_NE(o.ToString().find("TlsClientCertificate = [Subject] " + certificate->Subject()), std::string::npos);
  EXPECT_NE(o.ToString().find("TlsClientCertificateThumbprint = " + certificate->Thumbprint() + ","), std::string::npos);
  platform::json::Value json = platform::json::Parse(o.ToJson());
  EXPECT_EQ(json.Members().size(), 15u);
  EXPECT_EQ(json.Find("TlsClientCertificate"), nullptr);
  EXPECT_EQ(json.Find("TlsClientCertificateThumbprint")->Text(), certificate->Thumbprint());

  // Certificates compare by value, not by pointer.
  auto copy = CryptoProviderOptions::CopyFrom(o);
  copy->SetTlsClientCertificate(platform::crypto::X509Certificate::FromDer(certificate->Der()));
  EXPECT_EQ(*copy, o);
  copy->SetTlsClientCertificate(nullptr);
  EXPECT_FALSE(*copy == o);
}

TEST(CryptoProviderOptionsTest, DefaultLogFileDirectoryFollowsTmpDir) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {nullptr, "/tmp/TrevaskoLogs"},
      {"", "/tmp/TrevaskoLogs"},
      {"/var/tmp", "/var/tmp/TrevaskoLogs"},
      {"/var/tmp/", "/var/tmp/TrevaskoLogs"},
      {"relative", "relative/TrevaskoLogs"},
      {" ", " /TrevaskoLogs"},
  };
  for (const auto& [tmpDir, expected] : cases) {
    SCOPED_TRACE(tmpDir ? tmpDir : "(unset)");
    EXPECT_EQ(CryptoProviderOptions::DefaultLogFileDirectoryFor(tmpDir), expected);
  }
  EXPECT_EQ(CryptoProviderOptions::DefaultLogFileDirectory(),
            CryptoProviderOptions::DefaultLogFileDirectoryFor(std::getenv("TMPDIR")));
}

}  // namespace
