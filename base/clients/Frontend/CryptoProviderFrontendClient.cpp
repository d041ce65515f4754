#include "base/clients/Frontend/CryptoProviderFrontendClient.hpp"

#include <iterator>
#include <utility>

#include "base/configuration/Utilities/EnvironmentUtility.hpp"
#include "base/configuration/Utilities/ObjectExtensions.hpp"
#include "base/configuration/Utilities/StringExtensions.hpp"
#include "platform/Base64.hpp"
#include "platform/os/User.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Frontend {

namespace api = Application::Clients::ApiClient;
using Utilities::EnvironmentUtility;

namespace {

// The text lists the places where a user can supply the value, so it has to change when a source
// is added or renamed.
constexpr const char* kOrganizationIdRequired =
    "organization ID is required but neither provided by the signing tool nor the environment variable "
    "'TREVASKO_ORGANIZATION_ID' nor the configuration file property 'OrganizationId'.";
constexpr const char* kApiTokenRequired =
    "API token is required but neither provided by the signing tool nor the environment variable "
    "'TREVASKO_API_TOKEN' nor the configuration file property 'ApiToken'.";

// Base64 of a member the mapping needs; an absent text is refused like a null argument.
std::vector<std::uint8_t> DecodeRequired(const std::optional<std::string>& text, const char* name) {
  // Only absence is refused here; empty text goes on to the decoder.
  if (!text) throw platform::ArgumentNullException(name);
  return platform::Base64Decode(*text);
}

}  // namespace

// Refuses null for each dependency, so the methods can use the pointers without testing them.
CryptoProviderFrontendClient::CryptoProviderFrontendClient(
    std::shared_ptr<api::ISigningRequestsTrevaskoApiClient> signingRequestsTrevaskoApiClient,
    std::shared_ptr<api::ICertificatesTrevaskoApiClient> certificatesTrevaskoApiClient,
    std::shared_ptr<api::ICryptokiTrevaskoApiClient> cryptokiTrevaskoApiClient,
    Configuration::CryptoProviderOptionsPtr options, std::shared_ptr<platform::logging::ILogger> logger)
    : signingRequestsTrevaskoApiClient_(
          platform::ThrowIfNull(std::move(signingRequestsTrevaskoApiClient), "signingRequestsTrevaskoApiClient")),
      certificatesTrevaskoApiClient_(
          platform::ThrowIfNull(std::move(certificatesTrevaskoApiClient), "certificatesTrevaskoApiClient")),
      cryptokiTrevaskoApiClient_(platform::ThrowIfNull(std::move(cryptokiTrevaskoApiClient), "cryptokiTrevaskoApiClient")),
      options_(platform::ThrowIfNull(std::move(options), "options")),
      logger_(platform::ThrowIfNull(std::move(logger), "logger")) {}

// The slash lets relative request paths be appended: a URL ending in "/api" becomes one ending in
// "/api/".
std::string CryptoProviderFrontendClient::GetBaseUrl() const {
  return Utilities::StringExtensions::EnsureTrailingSlash(options_->ApiUrl().ToString());
}

// The check is made when an operation runs, not at construction, so a client can be created before
// the organization is known.
platform::Guid CryptoProviderFrontendClient::GetOrganizationId() const {
  if (!options_->OrganizationId()) throw CryptoProviderClientConfigurationException(kOrganizationIdRequired);
  return *options_->OrganizationId();
}

std::string CryptoProviderFrontendClient::GetApiToken() const {
  if (!options_->ApiToken()) throw CryptoProviderClientConfigurationException(kApiTokenRequired);
  return *options_->ApiToken();
}

// Returns the certificates in the order of the API's answer. An absent slug is passed on as
// absent; a project slug alone still counts as asking for a list.
std::vector<FrontendCertificate> CryptoProviderFrontendClient::MySigningPolicies(
    const std::optional<std::string>& projectSlug, const std::optional<std::string>& signingPolicySlug) {
  const std::string baseUrl = GetBaseUrl();
  const platform::Guid organizationId = GetOrganizationId();
  const std::string apiToken = GetApiToken();

  logger_->LogInformation("Calling MySigningPolicies for organization ID '{OrganizationId}'", organizationId.ToString());

  // GPG keys are requested in both cases. The option decides only whether they come with dummy
  // X.509 certificate bytes, for callers that can handle nothing else.
  const api::IncludeGpgKeys includeGpgKeys = options_->IncludeDummyX509CertificateForGpgKeys()
                                                 ? api::IncludeGpgKeys::YesWithDummyX509CertificateBytes
                                                 : api::IncludeGpgKeys::Yes;
  const auto response = OpenSectionsAndCallAndTranslateExceptions<api::SwaggerResponse<api::MySigningPoliciesGetApiModel>>(
      baseUrl, apiToken, [&] {
        return cryptokiTrevaskoApiClient_->MySigningPolicies(organizationId, projectSlug, signingPolicySlug, includeGpgKeys);
      });

  // Without a signing-policy slug the caller asks for a list: what cannot be represented is
  // left out. With one, it asks for that policy, and any failure of it is the answer.
  const bool skipUnrepresentable = !signingPolicySlug.has_value();
  // A response without the list is a failure even when unrepresentable policies may be skipped; an
  // empty list is not.
  const auto& signingPolicies = TREVASKO_ASSERT_NOT_NULL(response.Result().SigningPolicies);

  std::vector<FrontendCertificate> certificates;
  for (const api::MySigningPolicyGetApiModel& sp : signingPolicies) {
    // The try block covers one policy at a time, so a bad one does not cost the others. If one of
    // three policies has an unknown key type, a list call returns two certificates and logs a
    // warning, while a call with a signing-policy slug throws.
    try {
      certificates.push_back(MapSigningPolicy(sp));
    } catch (...) {
      if (!skipUnrepresentable) throw;
      logger_->LogWarning(
          "Skipping signing policy '{ProjectSlug}/{SigningPolicySlug}' because this crypto provider cannot represent it: "
          "{Reason}",
          sp.ProjectSlug, sp.SigningPolicySlug, platform::MessageOf(std::current_exception()));
    }
  }

  // Tests what the API returned, not what was mapped. If every policy was skipped, the result is
  // empty too, but the warnings above have already given the reasons.
  if (signingPolicies.empty()) {
    logger_->LogWarning(
        "MySigningPolicies returned no signing policies for organization ID '{OrganizationId}' (project slug "
        "'{ProjectSlug}', signing policy slug '{SigningPolicySlug}'). Check that the API token's user is assigned to the "
        "signing policy as a submitter.",
        organizationId.ToString(), projectSlug.value_or("<any>"), signingPolicySlug.value_or("<any>"));
  }
  return certificates;
}

// Fetches the chain for an existing signing request; MySigningPolicies returns certificates
// without one.
FrontendCertificateChain CryptoProviderFrontendClient::GetX509CertificateChainForSigningRequest(
    const platform::Guid& signingRequestId) {
  const std::string baseUrl = GetBaseUrl();
  const platform::Guid organizationId = GetOrganizationId();
  const std::string apiToken = GetApiToken();

  logger_->LogInformation(
      "Calling GetX509CertificateChain for organization ID '{OrganizationId}' & signing request ID '{SigningRequestId}'",
      organizationId.ToString(), signingRequestId.ToString());

  api::FileResponse fileResponse = OpenSectionsAndCallAndTranslateExceptions<api::FileResponse>(
      baseUrl, apiToken,
      [&] { return signingRequestsTrevaskoApiClient_->GetX509CertificateChain(organizationId, signingRequestId); });

  X509CertificateList chain;
  // The response owns the stream, so the chain has to be parsed completely before Dispose. The
  // response is released on the failure path as well, and the parser's exception goes on to the
  // caller unchanged.
  try {
    chain = LoadCertificateChain(fileResponse.Stream());
  } catch (...) {
    fileResponse.Dispose();
    throw;
  }
  fileResponse.Dispose();
  return FrontendCertificateChain(std::make_shared<const X509CertificateList>(std::move(chain)));
}

// Reads the whole body into memory, since the PKCS#7 parser takes one complete buffer. The
// stream-buffer iterators copy raw bytes, whereas formatted reading would drop white space and
// damage binary data. An empty body reaches the parser as an empty buffer.
X509CertificateList CryptoProviderFrontendClient::LoadCertificateChain(std::istream& stream) {
  std::vector<std::uint8_t> buffer{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  if (stream.bad()) throw platform::IOException("The certificate chain could not be read from the response body.");
  return platform::crypto::ReadPkcs7Certificates(buffer);
}

// The model is taken by reference and its metadata is completed in place. After a failed call the
// caller still holds the completed metadata, and a second call with the same model reuses its
// source process.
FrontendSignature CryptoProviderFrontendClient::SignHash(api::SigningRequestsSignHashApiModel& model) {
  const std::string baseUrl = GetBaseUrl();
  const platform::Guid organizationId = GetOrganizationId();
  const std::string apiToken = GetApiToken();

  // Must come before the next line, which dereferences HashSigningData.
  TREVASKO_ASSERT_NOT_NULL(model.HashSigningData);
  model.HashSigningData->Metadata = CompleteMetadata(model.HashSigningData->Metadata, apiToken);

  logger_->LogInformation("Calling SignHash for organization ID '{OrganizationId}' & signing policy ID '{SigningPolicyId}'",
                          organizationId.ToString(),
                          model.SigningPolicyId ? std::optional<std::string>(model.SigningPolicyId->ToString()) : std::nullopt);

  const auto response = OpenSectionsAndCallAndTranslateExceptions<api::SwaggerResponse<api::SigningRequestsSignHashResultApiModel>>(
      baseUrl, apiToken, [&] { return signingRequestsTrevaskoApiClient_->SignHash(organizationId, model); });

  const api::SigningRequestsSignHashResultApiModel& result = response.Result();
  const auto& hashSigningResult = TREVASKO_ASSERT_NOT_NULL(result.HashSigningResult);
  // A result without a signature gives a null pointer, not an empty byte array, so the two cases
  // stay distinguishable for the caller.
  return FrontendSignature(result.SigningRequestId,
                           hashSigningResult.Signature ? std::make_shared<const FrontendSignature::Bytes>(*hashSigningResult.Signature)
                                                       : nullptr);
}

api::SigningRequestsSignMetadataApiModel CryptoProviderFrontendClient::CompleteMetadata(
    std::optional<api::SigningRequestsSignMetadataApiModel> metadata, const std::string& apiToken) {
  api::SigningRequestsSignMetadataApiModel completed = metadata ? std::move(*metadata) : api::SigningRequestsSignMetadataApiModel{};
  if (completed.SourceProcess) return completed;

  // The host is read in this order: command line, architecture, type, version, user.
  api::SigningRequestsSignMetadataSourceProcessApiModel sourceProcess;
  sourceProcess.CommandLine = EnvironmentUtility::GetCommandLine(apiToken);
  api::SigningRequestsSignMetadataSourceProcessOperatingSystemApiModel operatingSystem;
  operatingSystem.Architecture = EnvironmentUtility::GetOSArchitecture();
  operatingSystem.Type = EnvironmentUtility::GetOSType();
  operatingSystem.Version = EnvironmentUtility::GetOSVersion();
  sourceProcess.OperatingSystem = std::move(operatingSystem);
  sourceProcess.User = platform::os::EffectiveUserName();
  completed.SourceProcess = std::move(sourceProcess);
  return completed;
}

// Maps the key type first, so an unknown one fails before anything is decoded. Certificate bytes
// may be absent, but the public key may not. Failures are thrown, and MySigningPolicies decides
// whether they skip the policy or end the call.
FrontendCertificate CryptoProviderFrontendClient::MapSigningPolicy(const api::MySigningPolicyGetApiModel& sp) {
  const api::KeyAlgorithmGroup keyAlgorithmGroup = MapKeyTypeToKeyAlgorithmGroup(sp.KeyType);
  std::optional<std::vector<std::uint8_t>> certificateBytes;
  if (sp.CertificateBytes) certificateBytes = platform::Base64Decode(*sp.CertificateBytes);
  std::vector<std::uint8_t> publicKeyBytes = DecodeRequired(sp.PublicKeyBytes, "PublicKeyBytes");

  // Only the key info of the policy's own group; parameters of other groups are ignored.
  std::optional<Models::RsaKeyInfo> rsaKeyInfo;
  std::optional<Models::EcdsaKeyInfo> ecdsaKeyInfo;
  std::optional<Models::MldsaKeyInfo> mldsaKeyInfo;
  // The group is one of these three, because the mapping above throws for anything else. The
  // parameters of the chosen group are required: an "Ecdsa" policy without EcParameters fails,
  // while RsaParameters sent along with it are not looked at and rsaKeyInfo stays empty.
  switch (keyAlgorithmGroup) {
    case api::KeyAlgorithmGroup::Rsa: {
      const auto& rsaParameters = TREVASKO_ASSERT_NOT_NULL(sp.RsaParameters);
      rsaKeyInfo.emplace(DecodeRequired(rsaParameters.PublicExponent, "PublicExponent"),
                         DecodeRequired(rsaParameters.Modulus, "Modulus"));
      break;
    }
    case api::KeyAlgorithmGroup::Ecdsa:
      ecdsaKeyInfo.emplace(TREVASKO_ASSERT_NOT_NULL(sp.EcParameters).EcCurveOid);
      break;
    case api::KeyAlgorithmGroup::Mldsa:
      mldsaKeyInfo.emplace(MapMldsaParameterSet(TREVASKO_ASSERT_NOT_NULL(sp.MldsaParameters).ParameterSet));
      break;
  }

  // The last argument is the certificate chain, which this answer does not supply.
  Models::Certificate certificate(sp.CertificateType, std::move(certificateBytes), keyAlgorithmGroup, sp.KeySizeInBits,
                                  std::move(publicKeyBytes), std::move(rsaKeyInfo), std::move(ecdsaKeyInfo),
                                  mldsaKeyInfo, std::nullopt);
  return FrontendCertificate(sp.SigningPolicyId, sp.ProjectSlug, sp.SigningPolicySlug, std::move(certificate));
}

// The match is exact, so "rsa" is refused although the channel files accept any letter case. An
// absent type equals none of the names and ends in the exception with empty quotes.
api::KeyAlgorithmGroup CryptoProviderFrontendClient::MapKeyTypeToKeyAlgorithmGroup(const std::optional<std::string>& keyType) {
  if (keyType == "Rsa") return api::KeyAlgorithmGroup::Rsa;
  if (keyType == "Ecdsa") return api::KeyAlgorithmGroup::Ecdsa;
  if (keyType == "Mldsa") return api::KeyAlgorithmGroup::Mldsa;
  throw CryptoProviderClientException("Trevasko API returned unknown key type '" + keyType.value_or("") + "'.");
}

// Translates the API's spelling into the enumeration, "ML-DSA-44" into Mldsa44. Absent or unknown
// text throws, so no parameter set is assumed by default.
Models::MldsaParameterSet CryptoProviderFrontendClient::MapMldsaParameterSet(const std::optional<std::string>& parameterSet) {
  if (parameterSet == "ML-DSA-44") return Models::MldsaParameterSet::Mldsa44;
  if (parameterSet == "ML-DSA-65") return Models::MldsaParameterSet::Mldsa65;
  if (parameterSet == "ML-DSA-87") return Models::MldsaParameterSet::Mldsa87;
  throw CryptoProviderClientException("Trevasko API returned unknown ML-DSA parameter set '" + parameterSet.value_or("") +
                                      "'.");
}

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Frontend
