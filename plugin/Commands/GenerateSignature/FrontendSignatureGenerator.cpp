#include "plugin/Commands/GenerateSignature/FrontendSignatureGenerator.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/configuration/Utilities/ObjectExtensions.hpp"
#include "platform/Base64.hpp"
#include "platform/Exception.hpp"
#include "plugin/ErrorHandling/NotationException.hpp"
#include "plugin/Commands/FrontendRequest.hpp"
#include "plugin/Commands/GenerateSignature/SignatureCheck.hpp"
#include "plugin/Utilities/DisposableCryptoProviderFrontendClient.hpp"
#include "plugin/Utilities/HashUtility.hpp"
#include "plugin/Utilities/KeyIdUtility.hpp"
#include "plugin/Utilities/PluginConfigUtility.hpp"
#include "service_api/CryptoProviderFrontendClientJsonMetadata.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature {

namespace api = Application::Clients::ApiClient;
using platform::crypto::X509Certificate;
using platform::logging::LogLevel;

FrontendSignatureGenerator::FrontendSignatureGenerator(BaseLibrary::Configuration::CryptoProviderOptionsPtr options,
                                                       std::shared_ptr<FrontendApiClientFactory> apiClientFactory,
                                                       std::shared_ptr<platform::logging::ILogger> log)
    : options_(platform::ThrowIfNull(std::move(options), "options")),
      apiClientFactory_(platform::ThrowIfNull(std::move(apiClientFactory), "apiClientFactory")),
      log_(platform::ThrowIfNull(std::move(log), "log")) {}

SigningResult FrontendSignatureGenerator::Execute(const GenerateSignatureCommandInputDto& input) {
  const FrontendRequest request(input.KeyId(), input.PluginConfig(), options_, *apiClientFactory_, *log_);

  api::SigningRequestsSignHashApiModel model;
  model.ProjectSlug = request.ProjectSlug();
  model.SigningPolicySlug = request.SigningPolicySlug();
  api::SigningRequestsSignHashHashSigningDataApiModel hashSigningData;
  hashSigningData.Hash = Utilities::HashUtility::ComputeHash(input.Payload(), input.HashAlgorithm());
  hashSigningData.RsaOptions = GetRsaOptionsOrNull(input.KeySpec(), input.HashAlgorithm());
  model.HashSigningData = std::move(hashSigningData);

  if (log_->IsEnabled(LogLevel::Trace))
    log_->LogTrace("Model: {Model}", api::CryptoProviderFrontendClientJsonMetadata::SigningRequestsSignHashApiModel(model));

  const auto signature = request.ApiClient().SignHash(model);
  log_->LogInformation("Submitted hash signing request '{OrganizationId}/{SigningRequestId}'.",
                       request.Options().OrganizationId() ? std::optional<std::string>(request.Options().OrganizationId()->ToString())
                                                 : std::nullopt,
                       signature.SigningRequestId().ToString());

  std::vector<std::string> certificateChain = GetCertificateChain(request.ApiClient(), signature);
  log_->LogInformation("Retrieved certificate chain with {CertificateCount} certificates.",
                       static_cast<std::int64_t>(certificateChain.size()));

  SigningResult result(signature.Signature(), std::move(certificateChain));
  EnsurePlausibleSignature(result, input.KeySpec());
  return result;
}

std::optional<api::SigningRequestsSignHashHashSigningDataRsaOptionsApiModel> FrontendSignatureGenerator::GetRsaOptionsOrNull(
    KeySpec keySpec, HashAlgorithm hashAlgorithm) {
  // Decides before the hash is looked at: Ec256 with any hash value yields no options, and so does
  // a key spec outside the enumeration, which GetSigningAlgorithm refuses later.
  if (keySpec != KeySpec::Rsa2048 && keySpec != KeySpec::Rsa3072 && keySpec != KeySpec::Rsa4096) return std::nullopt;

  api::SigningRequestsSignHashHashSigningDataRsaOptionsApiModel rsaOptions;
  rsaOptions.PaddingMode = api::SigningRequestsSignHashHashSigningDataRsaPaddingMode::Pss;
  switch (hashAlgorithm) {
    case HashAlgorithm::Sha256:
      rsaOptions.HashAlgorithmName = api::SigningRequestsSignHashHashSigningDataRsaHashAlgorithm::Sha256;
      return rsaOptions;
    case HashAlgorithm::Sha384:
      rsaOptions.HashAlgorithmName = api::SigningRequestsSignHashHashSigningDataRsaHashAlgorithm::Sha384;
      return rsaOptions;
    case HashAlgorithm::Sha512:
      rsaOptions.HashAlgorithmName = api::SigningRequestsSignHashHashSigningDataRsaHashAlgorithm::Sha512;
      return rsaOptions;
  }
  // Reached only for an RSA key spec with a hash value that matches none of the three cases.
  throw ErrorHandling::NotationException(
      "Notation doesn't support hash algorithm '" + kHashAlgorithmNames.Text(hashAlgorithm) + "'.",
      ErrorHandling::ErrorCodes::ValidationError);
}

std::vector<std::string> FrontendSignatureGenerator::GetCertificateChain(
    BaseLibrary::Clients::Frontend::ICryptoProviderFrontendClient& apiClient,
    const BaseLibrary::Clients::Frontend::FrontendSignature& result) {
  const auto chain = apiClient.GetX509CertificateChainForSigningRequest(result.SigningRequestId());
  X509CertificateList ordered = OrderFromRootToLeaf(chain.Chain());
  std::vector<std::string> leafToRoot;
  leafToRoot.reserve(ordered.size());
  // Walks backwards to turn the order round: [root, intermediate, leaf] becomes [leaf,
  // intermediate, root]. EnsurePlausibleSignature relies on the leaf being at the front.
  for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) leafToRoot.push_back(platform::Base64Encode((*it)->Der()));
  return leafToRoot;
}

FrontendSignatureGenerator::X509CertificateList FrontendSignatureGenerator::OrderFromRootToLeaf(
    const X509CertificateList& collection) {
  const auto root = std::find_if(collection.begin(), collection.end(),
                                 [](const auto& certificate) { return certificate->Subject() == certificate->Issuer(); });
  if (root == collection.end()) {
    throw ErrorHandling::NotationException("Notation doesn't support certificate chains without a root certificate.",
                                           ErrorHandling::ErrorCodes::ValidationError);
  }

  // Certificates that agree in issuer, serial number and SHA-1 fingerprint count once: the first
  // of them stands for all. The key joins the three; the hex texts hold no NUL, so it is unique.
  const auto keyOf = [](const X509Certificate& certificate) {
    return certificate.Thumbprint() + '\0' + certificate.SerialNumber() + '\0' + certificate.Issuer();
  };
  X509CertificateList distinct;
  std::unordered_map<std::string, std::size_t> placeOfKey;
  // The distinct certificates that each name issued, in bundle order, with how far the walk has
  // used them up: every step then costs only what it skips, and the whole walk is linear.
  struct Issued {
    std::vector<std::size_t> places;
    std::size_t firstUnused = 0;
  };
  std::unordered_map<std::string, Issued> issuedBy;
  for (const auto& certificate : collection) {
    if (!placeOfKey.try_emplace(keyOf(*certificate), distinct.size()).second) continue;
    issuedBy[certificate->Issuer()].places.push_back(distinct.size());
    distinct.push_back(certificate);
  }
  std::vector<bool> used(distinct.size(), false);

  X509CertificateList rootToLeaf{*root};
  std::shared_ptr<const X509Certificate> current = *root;
  for (;;) {
    used[placeOfKey.at(keyOf(*current))] = true;
    const auto issued = issuedBy.find(current->Subject());
    if (issued == issuedBy.end()) break;
    Issued& candidates = issued->second;
    while (candidates.firstUnused < candidates.places.size() && used[candidates.places[candidates.firstUnused]])
      ++candidates.firstUnused;
    std::size_t at = candidates.firstUnused;
    while (at < candidates.places.size() &&
           (used[candidates.places[at]] || distinct[candidates.places[at]]->Thumbprint() == current->Thumbprint()))
      ++at;
    if (at == candidates.places.size()) break;
    current = distinct[candidates.places[at]];
    rootToLeaf.push_back(current);
  }
  return rootToLeaf;
}

}  // namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature
