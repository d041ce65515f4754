/*
 * Answers a key description by asking the service for the signing policy that the key id names. A
 * FrontendRequest supplies the slugs and a client for this one call, and the certificate of the
 * single matching policy determines the key spec. The start-up options are kept here and combined
 * with the request's plugin config anew for each call.
 */
#include "plugin/Commands/DescribeKey/FrontendKeyDescriber.hpp"

#include <string>

#include "base/clients/Frontend/ICryptoProviderFrontendClient.hpp"
#include "base/configuration/Utilities/ObjectExtensions.hpp"
#include "platform/Exception.hpp"
#include "plugin/Commands/KeySpecFactory.hpp"
#include "plugin/ErrorHandling/NotationException.hpp"
#include "plugin/Commands/FrontendRequest.hpp"
#include "plugin/Utilities/DisposableCryptoProviderFrontendClient.hpp"
#include "plugin/Utilities/KeyIdUtility.hpp"
#include "plugin/Utilities/PluginConfigUtility.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::DescribeKey {

using platform::logging::LogLevel;

FrontendKeyDescriber::FrontendKeyDescriber(BaseLibrary::Configuration::CryptoProviderOptionsPtr options,
                                           std::shared_ptr<FrontendApiClientFactory> apiClientFactory,
                                           std::shared_ptr<platform::logging::ILogger> log)
    : options_(platform::ThrowIfNull(std::move(options), "options")),
      apiClientFactory_(platform::ThrowIfNull(std::move(apiClientFactory), "apiClientFactory")),
      log_(platform::ThrowIfNull(std::move(log), "log")) {}

DescribeKeyCommandOutputDto FrontendKeyDescriber::Execute(const DescribeKeyCommandInputDto& input) {
  // Must outlive the lookup below, because its destructor disposes the client; that also happens
  // when a later step throws.
  const FrontendRequest request(input.KeyId(), input.PluginConfig(), options_, *apiClientFactory_, *log_);

  const auto certificates = request.ApiClient().MySigningPolicies(request.ProjectSlug(), request.SigningPolicySlug());
  // Exactly one policy is accepted. With none the message ends in "(matches: 0)." and with two in
  // "(matches: 2)."; the check also guarantees that front() has an element to return.
  if (certificates.size() != 1) {
    throw ErrorHandling::NotationException("Key with ID '" + input.KeyId() + "' cannot be resolved uniquely (matches: " +
                                               std::to_string(certificates.size()) + ").",
                                           ErrorHandling::ErrorCodes::ValidationError);
  }
  const auto& signingPolicy = certificates.front();
  log_->LogInformation("Resolved certificate from signing policy '{SigningPolicy}'.", signingPolicy.ToString());

  const auto& certificate = signingPolicy.Certificate();
  // Without ECDSA data the factory gets no curve and has only the algorithm group and size to go
  // by.
  const KeySpec keySpec = KeySpecFactory::Create(
      certificate.KeyAlgorithmGroup(), certificate.KeySizeInBits(),
      certificate.EcdsaKeyInfo() ? std::optional<std::string>(certificate.EcdsaKeyInfo()->CurveOid()) : std::nullopt);
  return DescribeKeyCommandOutputDto(input.KeyId(), keySpec);
}

}  // namespace Trevasko::CryptoProviders::Notation::Commands::DescribeKey
