#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clients/Frontend/ICryptoProviderFrontendClient.hpp"
#include "base/configuration/CryptoProviderOptions.hpp"
#include "platform/logging/Logger.hpp"
#include "plugin/Commands/FrontendApiClientFactory.hpp"
#include "plugin/Commands/GenerateSignature/ISignatureGenerator.hpp"
#include "plugin/Commands/HashAlgorithm.hpp"
#include "plugin/Commands/KeySpec.hpp"
#include "service_api/SigningRequestsSignHashApiModel.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature {

// Frontend mode: submits a hash-signing request for the signing policy that the key id names,
// then downloads the certificate chain of that signing request.
class FrontendSignatureGenerator final : public ISignatureGenerator {
 public:
  static constexpr const char* kLoggerCategory =
      "Trevasko.CryptoProviders.Notation.Commands.GenerateSignature.FrontendSignatureGenerator";

  using X509CertificateList = BaseLibrary::Clients::Frontend::X509CertificateList;

  FrontendSignatureGenerator(BaseLibrary::Configuration::CryptoProviderOptionsPtr options,
                             std::shared_ptr<FrontendApiClientFactory> apiClientFactory,
                             std::shared_ptr<platform::logging::ILogger> log);

  SigningResult Execute(const GenerateSignatureCommandInputDto& input) override;

  // RSASSA-PSS with the request's hash for the RSA key specs; none for every other key spec.
  static std::optional<Application::Clients::ApiClient::SigningRequestsSignHashHashSigningDataRsaOptionsApiModel>
  GetRsaOptionsOrNull(KeySpec keySpec, HashAlgorithm hashAlgorithm);

  // The signing request's chain as Base64 DER certificates, leaf first and root last.
  static std::vector<std::string> GetCertificateChain(BaseLibrary::Clients::Frontend::ICryptoProviderFrontendClient& apiClient,
                                                      const BaseLibrary::Clients::Frontend::FrontendSignature& result);

  // The path from the bundle's first self-issued certificate down through the certificates it
  // (transitively) issued, one per level, taking the first fitting certificate in bundle order.
  // Duplicates count once; certificates off that path are dropped. Refuses a bundle without a
  // self-issued certificate (VALIDATION_ERROR).
  static X509CertificateList OrderFromRootToLeaf(const X509CertificateList& collection);

 private:
  BaseLibrary::Configuration::CryptoProviderOptionsPtr options_;
  std::shared_ptr<FrontendApiClientFactory> apiClientFactory_;
  std::shared_ptr<platform::logging::ILogger> log_;
};

}  // namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature
