#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Guid.hpp"
#include "platform/Uri.hpp"
#include "platform/crypto/X509Certificate.hpp"
#include "platform/logging/Logger.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Configuration {

enum class LogConsoleOutputStream : int { StdOut = 0, StdErr = 1 };

// Every setting of the plugin. Built once by the configuration builder (or copied with
// CopyFrom and one member replaced for a request) and then only read, through a pointer to const.
class CryptoProviderOptions {
 public:
  using LogLevel = platform::logging::LogLevel;

  CryptoProviderOptions();  // the defaults
  static std::shared_ptr<CryptoProviderOptions> CopyFrom(const CryptoProviderOptions& other);

  // The temporary directory joined with "TrevaskoLogs", computed once per process.
  static const std::string& DefaultLogFileDirectory();
  // The same for a given value of TMPDIR (null when the variable is not set).
  static std::string DefaultLogFileDirectoryFor(const char* tmpDir);

  const platform::Uri& ApiUrl() const { return apiUrl_; }
  const std::optional<platform::Guid>& OrganizationId() const { return organizationId_; }
  const std::optional<std::string>& ApiToken() const { return apiToken_; }
  const std::optional<std::string>& ProjectSlug() const { return projectSlug_; }
  const std::optional<std::string>& SigningPolicySlug() const { return signingPolicySlug_; }
  const std::optional<platform::Uri>& HttpProxy() const { return httpProxy_; }
  const std::shared_ptr<const platform::crypto::X509Certificate>& TlsClientCertificate() const { return tlsClientCertificate_; }
  std::optional<std::string> TlsClientCertificateThumbprint() const;
  double ServiceUnavailableTimeoutInSeconds() const { return serviceUnavailableTimeoutInSeconds_; }
  double HttpRequestTimeoutInSeconds() const { return httpRequestTimeoutInSeconds_; }
  LogLevel LogConsoleLevel() const { return logConsoleLevel_; }
  Configuration::LogConsoleOutputStream LogConsoleOutputStream() const { return logConsoleOutputStream_; }
  LogLevel LogFileLevel() const { return logFileLevel_; }
  const std::string& LogFileDirectory() const { return logFileDirectory_; }
  bool IncludeDummyX509CertificateForGpgKeys() const { return includeDummyX509CertificateForGpgKeys_; }
  bool UseLegacyCryptokiCertificateType() const { return useLegacyCryptokiCertificateType_; }

  // Setters are for building a record only; a built record is shared as const.
  void SetApiUrl(platform::Uri v) { apiUrl_ = std::move(v); }
  void SetOrganizationId(std::optional<platform::Guid> v) { organizationId_ = v; }
  void SetApiToken(std::optional<std::string> v) { apiToken_ = std::move(v); }
  void SetProjectSlug(std::optional<std::string> v) { projectSlug_ = std::move(v); }
  void SetSigningPolicySlug(std::optional<std::string> v) { signingPolicySlug_ = std::move(v); }
  void SetHttpProxy(std::optional<platform::Uri> v) { httpProxy_ = std::move(v); }
  void SetTlsClientCertificate(std::shared_ptr<const platform::crypto::X509Certificate> v) { tlsClientCertificate_ = std::move(v); }
  void SetServiceUnavailableTimeoutInSeconds(double v) { serviceUnavailableTimeoutInSeconds_ = v; }
  void SetHttpRequestTimeoutInSeconds(double v) { httpRequestTimeoutInSeconds_ = v; }
  void SetLogConsoleLevel(LogLevel v) { logConsoleLevel_ = v; }
  void SetLogConsoleOutputStream(Configuration::LogConsoleOutputStream v) { logConsoleOutputStream_ = v; }
  void SetLogFileLevel(LogLevel v) { logFileLevel_ = v; }
  void SetLogFileDirectory(std::string v) { logFileDirectory_ = std::move(v); }
  void SetIncludeDummyX509CertificateForGpgKeys(bool v) { includeDummyX509CertificateForGpgKeys_ = v; }
  void SetUseLegacyCryptokiCertificateType(bool v) { useLegacyCryptokiCertificateType_ = v; }

  bool operator==(const CryptoProviderOptions& other) const;
  // "CryptoProviderOptions { ApiUrl = ..., ... }" with the token as "<RedactedApiToken>".
  std::string ToString() const;
  // The compact JSON form (fifteen members, token redacted), for the Trace line of a request.
  std::string ToJson() const;

 private:
  platform::Uri apiUrl_;
  std::optional<platform::Guid> organizationId_;
  std::optional<std::string> apiToken_;
  std::optional<std::string> projectSlug_;
  std::optional<std::string> signingPolicySlug_;
  std::optional<platform::Uri> httpProxy_;
  std::shared_ptr<const platform::crypto::X509Certificate> tlsClientCertificate_;
  double serviceUnavailableTimeoutInSeconds_ = 600;
  double httpRequestTimeoutInSeconds_ = 30;
  LogLevel logConsoleLevel_ = LogLevel::None;
  Configuration::LogConsoleOutputStream logConsoleOutputStream_ = Configuration::LogConsoleOutputStream::StdErr;
  LogLevel logFileLevel_ = LogLevel::Information;
  std::string logFileDirectory_;
  bool includeDummyX509CertificateForGpgKeys_ = false;
  bool useLegacyCryptokiCertificateType_ = false;
};

using CryptoProviderOptionsPtr = std::shared_ptr<const CryptoProviderOptions>;

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Configuration
