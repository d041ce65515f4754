/*
 * Builds the frontend client's result records and renders them as text. The constructors pass
 * their optional and pointer arguments through ThrowIfNull, so the accessors can hand out
 * references without a check of their own. The text forms all go through RecordText; those of the
 * chain and the signature show a fixed label in place of the content.
 */
#include "base/clients/Frontend/FrontendRecords.hpp"

#include "base/clients/Models/ByteLabels.hpp"
#include "platform/Exception.hpp"
#include "platform/RecordText.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Frontend {

namespace {
// Shown whatever the list holds, so a chain of one certificate and a chain of three have the same
// text.
constexpr const char* kCertificateListLabel =
    "System.Collections.Generic.List`1[System.Security.Cryptography.X509Certificates.X509Certificate2]";
}

// The id is a plain value with no absent state, so it alone goes unchecked. Members are
// initialised in declaration order: if both slugs are absent, the failure names ProjectSlug.
FrontendCertificate::FrontendCertificate(platform::Guid signingPolicyId, std::optional<std::string> projectSlug,
                                         std::optional<std::string> signingPolicySlug,
                                         std::optional<Models::Certificate> certificate)
    : signingPolicyId_(signingPolicyId),
      projectSlug_(platform::ThrowIfNull(std::move(projectSlug), "ProjectSlug")),
      signingPolicySlug_(platform::ThrowIfNull(std::move(signingPolicySlug), "SigningPolicySlug")),
      certificate_(platform::ThrowIfNull(std::move(certificate), "Certificate")) {}

std::string FrontendCertificate::ToString() const {
  return platform::RecordText("FrontendCertificate", {{"SigningPolicyId", signingPolicyId_.ToString()},
                                                      {"ProjectSlug", projectSlug_},
                                                      {"SigningPolicySlug", signingPolicySlug_},
                                                      {"Certificate", certificate_.ToString()}});
}

// The list is shared with the caller, not copied. Chain() dereferences the pointer unchecked and
// relies on this test.
FrontendCertificateChain::FrontendCertificateChain(std::shared_ptr<const X509CertificateList> chain)
    : chain_(platform::ThrowIfNull(std::move(chain), "Chain")) {}

std::string FrontendCertificateChain::ToString() const {
  return platform::RecordText("FrontendCertificateChain", {{"Chain", kCertificateListLabel}});
}

// Takes shared ownership of the byte array, so the bytes live at least as long as the record.
FrontendSignature::FrontendSignature(platform::Guid signingRequestId, std::shared_ptr<const Bytes> signature)
    : signingRequestId_(signingRequestId), signature_(platform::ThrowIfNull(std::move(signature), "Signature")) {}

std::string FrontendSignature::ToString() const {
  return platform::RecordText("FrontendSignature",
                              {{"SigningRequestId", signingRequestId_.ToString()}, {"Signature", Models::kBytesLabel}});
}

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Frontend
