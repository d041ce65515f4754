#include "base/configuration/CryptoProviderOptions.hpp"

#include <cmath>
#include <cstdlib>

#include "BuildInfo.hpp"
#include "platform/RecordText.hpp"
#include "platform/json/JsonMapping.hpp"
#include "platform/text/Invariant.hpp"
#include "platform/text/Redaction.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Configuration {
namespace {

namespace json = platform::json;
using LogLevel = platform::logging::LogLevel;

using platform::text::kRedactedApiToken;

// The switch has no default label, which lets compilers warn when a new level is not handled. The
// return after it covers a value outside the enum, such as one made by a cast.
const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Trace: return "Trace";
    case LogLevel::Debug: return "Debug";
    case LogLevel::Information: return "Information";
    case LogLevel::Warning: return "Warning";
    case LogLevel::Error: return "Error";
    case LogLevel::Critical: return "Critical";
    case LogLevel::None: return "None";
  }
  return "Unknown";
}

// Any value other than StdOut is shown as "StdErr", so a third stream would need its own case
// here.
const char* StreamName(LogConsoleOutputStream stream) {
  return stream == LogConsoleOutputStream::StdOut ? "StdOut" : "StdErr";
}

// NaN is unequal to itself under ==, so without the second test a record holding one would differ
// from its own copy.
bool SameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool SameCertificate(const std::shared_ptr<const platform::crypto::X509Certificate>& a,
                     const std::shared_ptr<const platform::crypto::X509Certificate>& b) {
  // The pointer test settles two nulls and a shared certificate at once. Otherwise both must be
  // present to compare the contents, so one null against a certificate gives false without a
  // dereference.
  return a == b || (a && b && *a == *b);
}

std::string CertificateText(const platform::crypto::X509Certificate& c) {
  return "[Subject] " + c.Subject() + " [Issuer] " + c.Issuer() + " [Serial Number] " + c.SerialNumber() +
         " [Thumbprint] " + c.Thumbprint();
}

// Doubles as JSON numbers in their shortest round-trip text; the non-finite ones, which JSON
// cannot hold as numbers, as their names.
struct NumberCodec {
  using Type = double;
  json::Value Write(double d) const {
    // The text is produced first because both branches need it: 0.5 is written as a bare number,
    // while an infinity or NaN becomes a quoted string and the document stays valid JSON.
    std::string text = platform::text::FormatDouble(d);
    return std::isfinite(d) ? json::Value::NumberText(text) : json::Value::String(text);
  }
};

// Gives the URI's text as it was supplied; ToString below prints the URI's own string form
// instead.
std::optional<std::string> Original(const std::optional<platform::Uri>& uri) {
  if (!uri) return std::nullopt;
  return uri->OriginalString();
}

const auto& JsonMetadata() {
  using O = CryptoProviderOptions;
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid; C++ guarantees that concurrent first calls initialise it once. The return type is
  // deduced because the lambdas' types cannot be written out. Getters serve as accessors where the
  // value can go out unchanged, and lambdas where it must be redacted or cast, as with StdErr,
  // which is written as 1.
  static const auto mapping = json::Record<O>(
      json::Field("ApiUrl", json::String(),
                  [](const O& o) { return std::optional<std::string>(platform::RedactPassword(o.ApiUrl().OriginalString())); }),
      json::Field("OrganizationId", json::Optional<json::GuidText>(), &O::OrganizationId),
      json::Field("ApiToken", json::String(),
                  [](const O& o) { return o.ApiToken() ? std::optional<std::string>(kRedactedApiToken) : std::nullopt; }),
      json::Field("ProjectSlug", json::String(), &O::ProjectSlug),
      json::Field("SigningPolicySlug", json::String(), &O::SigningPolicySlug),
      json::Field("HttpProxy", json::String(),
                  [](const O& o) {
                    // Absence is kept apart from text: without a proxy the result is nullopt, and
                    // RedactPassword is not called.
                    auto text = Original(o.HttpProxy());
                    return text ? std::optional<std::string>(platform::RedactPassword(*text)) : std::nullopt;
                  }),
      json::Field("TlsClientCertificateThumbprint", json::String(), &O::TlsClientCertificateThumbprint),
      json::Field("ServiceUnavailableTimeoutInSeconds", NumberCodec(), &O::ServiceUnavailableTimeoutInSeconds),
      json::Field("HttpRequestTimeoutInSeconds", NumberCodec(), &O::HttpRequestTimeoutInSeconds),
      json::Field("LogConsoleLevel", json::Integer<int>(), [](const O& o) { return static_cast<int>(o.LogConsoleLevel()); }),
      json::Field("LogConsoleOutputStream", json::Integer<int>(),
                  [](const O& o) { return static_cast<int>(o.LogConsoleOutputStream()); }),
      json::Field("LogFileLevel", json::Integer<int>(), [](const O& o) { return static_cast<int>(o.LogFileLevel()); }),
      json::Field("LogFileDirectory", json::String(),
                  [](const O& o) { return std::optional<std::string>(o.LogFileDirectory()); }),
      json::Field("IncludeDummyX509CertificateForGpgKeys", json::Boolean(), &O::IncludeDummyX509CertificateForGpgKeys),
      json::Field("UseLegacyCryptokiCertificateType", json::Boolean(), &O::UseLegacyCryptokiCertificateType));
  return mapping;
}

}  // namespace

// Sets the two members whose defaults must be computed; the others take theirs from the class
// definition. Load replaces both values on the object it builds.
CryptoProviderOptions::CryptoProviderOptions()
    : apiUrl_(platform::Uri::Parse(BuildInfo::kDefaultApiUrl)), logFileDirectory_(DefaultLogFileDirectory()) {}

std::shared_ptr<CryptoProviderOptions> CryptoProviderOptions::CopyFrom(const CryptoProviderOptions& other) {
  // The copy is not const, so the caller can change a member before sharing it. The certificate is
  // not duplicated: both records point to the same immutable object.
  return std::make_shared<CryptoProviderOptions>(other);
}

std::string CryptoProviderOptions::DefaultLogFileDirectoryFor(const char* tmpDir) {
  // An empty TMPDIR is treated like an unset one. This also guarantees at least one character,
  // which back() on the next line requires.
  std::string directory = tmpDir != nullptr && *tmpDir != '\0' ? tmpDir : "/tmp/";
  // Adds a separator only where it is missing: "/var/tmp" and "/var/tmp/" both give
  // "/var/tmp/TrevaskoLogs", and null gives "/tmp/TrevaskoLogs".
  if (directory.back() != '/') directory += '/';
  return directory + "TrevaskoLogs";
}

const std::string& CryptoProviderOptions::DefaultLogFileDirectory() {
  // TMPDIR is read on the first call only, so changing it later in the process has no effect on
  // the result.
  static const std::string directory = DefaultLogFileDirectoryFor(std::getenv("TMPDIR"));
  return directory;
}

std::optional<std::string> CryptoProviderOptions::TlsClientCertificateThumbprint() const {
  // Computed from the certificate on each call and not stored, so the two cannot disagree and the
  // comparison below needs no entry for it.
  if (!tlsClientCertificate_) return std::nullopt;
  return tlsClientCertificate_->Thumbprint();
}

bool CryptoProviderOptions::operator==(const CryptoProviderOptions& o) const {
  // Compares the real token and URLs, so two records can differ although their redacted texts are
  // identical. Certificates and timeouts go through helpers because plain == would compare
  // pointers and would treat NaN as different from itself.
  return apiUrl_ == o.apiUrl_ && organizationId_ == o.organizationId_ && apiToken_ == o.apiToken_ &&
         projectSlug_ == o.projectSlug_ && signingPolicySlug_ == o.signingPolicySlug_ && httpProxy_ == o.httpProxy_ &&
         SameCertificate(tlsClientCertificate_, o.tlsClientCertificate_) &&
         SameDouble(serviceUnavailableTimeoutInSeconds_, o.serviceUnavailableTimeoutInSeconds_) &&
         SameDouble(httpRequestTimeoutInSeconds_, o.httpRequestTimeoutInSeconds_) &&
         logConsoleLevel_ == o.logConsoleLevel_ && logConsoleOutputStream_ == o.logConsoleOutputStream_ &&
         logFileLevel_ == o.logFileLevel_ && logFileDirectory_ == o.logFileDirectory_ &&
         includeDummyX509CertificateForGpgKeys_ == o.includeDummyX509CertificateForGpgKeys_ &&
         useLegacyCryptokiCertificateType_ == o.useLegacyCryptokiCertificateType_;
}

std::string CryptoProviderOptions::ToString() const {
  // An absent value prints as empty text, so this form does not show the difference between an
  // unset slug and an empty one.
  auto text = [](const std::optional<std::string>& s) { return s.value_or(""); };
  auto boolean = [](bool b) { return b ? "True" : "False"; };
  // Passwords are removed from each URL before its text enters the list, and the token's value is
  // never put there, so RecordText receives redacted text for these entries.
  return platform::RecordText(
      "CryptoProviderOptions",
      {{"ApiUrl", platform::RedactPassword(apiUrl_.ToString())},
       {"OrganizationId", organizationId_ ? organizationId_->ToString() : ""},
       {"ApiToken", apiToken_ ? kRedactedApiToken : ""},
       {"ProjectSlug", text(projectSlug_)},
       {"SigningPolicySlug", text(signingPolicySlug_)},
       {"HttpProxy", httpProxy_ ? platform::RedactPassword(httpProxy_->ToString()) : ""},
       {"TlsClientCertificate", tlsClientCertificate_ ? CertificateText(*tlsClientCertificate_) : ""},
       {"TlsClientCertificateThumbprint", text(TlsClientCertificateThumbprint())},
       {"ServiceUnavailableTimeoutInSeconds", platform::text::FormatDouble(serviceUnavailableTimeoutInSeconds_)},
       {"HttpRequestTimeoutInSeconds", platform::text::FormatDouble(httpRequestTimeoutInSeconds_)},
       {"LogConsoleLevel", LogLevelName(logConsoleLevel_)},
       {"LogConsoleOutputStream", StreamName(logConsoleOutputStream_)},
       {"LogFileLevel", LogLevelName(logFileLevel_)},
       {"LogFileDirectory", logFileDirectory_},
       {"IncludeDummyX509CertificateForGpgKeys", boolean(includeDummyX509CertificateForGpgKeys_)},
       {"UseLegacyCryptokiCertificateType", boolean(useLegacyCryptokiCertificateType_)}});
}

// Redaction is part of the mapping's accessors, so the real token does not reach the serializer.
std::string CryptoProviderOptions::ToJson() const { return JsonMetadata().Serialize(*this, json::Layout::Compact); }

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Configuration
