/*
 * Signs a payload through the backend signing service, with the connection data, certificate id
 * and chain taken from a communication channel's input file. Execute hashes the payload locally,
 * has the backend client sign the digest, checks the result and appends a success entry to the
 * channel's output file. Once the input has been read, a failure goes through HandleException,
 * which records an error entry, and is then rethrown to the caller. The channel's reader thus
 * learns the outcome from the file, while the caller gets the result or the exception.
 */
#include "plugin/Commands/GenerateSignature/BackendSignatureGenerator.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "base/clients/CommunicationChannels/CommunicationChannelException.hpp"
#include "platform/Base64.hpp"
#include "platform/Exception.hpp"
#include "platform/crypto/X509Certificate.hpp"
#include "plugin/Commands/BackendChannelInput.hpp"
#include "plugin/Commands/GenerateSignature/SignatureCheck.hpp"
#include "plugin/ErrorHandling/ExceptionHandler.hpp"
#include "plugin/ErrorHandling/NotationException.hpp"
#include "plugin/Utilities/HashUtility.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature {

using namespace BaseLibrary::Clients::Backend;
using namespace BaseLibrary::Clients::CommunicationChannels;
using Application::Clients::ApiClient::KeyAlgorithmGroup;
using ErrorHandling::ErrorCodes;
using ErrorHandling::ExceptionHandler;
using ErrorHandling::NotationException;

namespace {

// Whole seconds since the Unix epoch, with the fraction cut off: 1700000000.9 becomes 1700000000.
std::uint64_t UnixTimeSeconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The success entry got into the output file whole, and only making it durable or closing the
// file failed: it stands there, so the failure is reported without an error entry after it.
bool SuccessEntryStands(const std::exception_ptr& failure) {
  // The cast gives null for a failure of another type, which then counts as no success entry
  // written.
  const auto* channelFailure = dynamic_cast<const CommunicationChannelException*>(platform::PeekException(failure));
  return channelFailure != nullptr && channelFailure->EntryWritten();
}

}  // namespace

BackendSignatureGenerator::BackendSignatureGenerator(std::shared_ptr<ICryptoProviderBackendClient> backendClient,
                                                     std::shared_ptr<platform::logging::ILogger> log)
    : backendClient_(platform::ThrowIfNull(std::move(backendClient), "backendClient")),
      log_(platform::ThrowIfNull(std::move(log), "log")) {}

SigningResult BackendSignatureGenerator::Execute(const GenerateSignatureCommandInputDto& input) {
  const CommunicationChannel channel(input.KeyId());
  // This read stays outside the try block: the error entry needs the certificate id from the
  // input, so without a readable input there is nothing to record and the exception goes straight
  // to the caller.
  const CommunicationChannelInput channelInput = ReadBackendChannelInput(input.KeyId());
  try {
    const auto& certificate = channelInput.Certificate();
    const auto& chainBytes = certificate.X509CertificateChainLeafToRootBytes();
    // The chain is optional in the channel input but required for signing. As the check is inside
    // the try block, its absence is also recorded in the output file.
    if (!chainBytes) {
      throw NotationException("CommunicationChannel input does not contain required CertificateChainBytes",
                              ErrorCodes::ValidationError);
    }
    CheckBackendCertificateChainLength(*chainBytes);
    const SignServiceConnectionInfo connection(channelInput.ApiUrl(), channelInput.BasicAuthenticationUsername(),
                                               channelInput.BasicAuthenticationPassword());
    // Only this digest, not the payload, is handed to the backend client. The hashing and both
    // algorithm mappings come before SignHash, so an unsupported combination fails without a
    // signing request being sent.
    const std::vector<std::uint8_t> digest = Utilities::HashUtility::ComputeHash(input.Payload(), input.HashAlgorithm());
    const SignServiceSignatureAlgorithm signatureAlgorithm = GetSignServiceSignatureAlgorithm(certificate.KeyAlgorithmGroup());
    const std::optional<SignServiceHashAlgorithm> hashAlgorithm = GetSignServiceHashAlgorithm(input);

    BackendSignature signature =
        backendClient_->SignHash(connection, channelInput.SignServiceCertificateId(), digest, signatureAlgorithm, hashAlgorithm);
    log_->LogInformation("Submitted backend signing request with certificate id '{SignServiceCertificateId}'.",
                         channelInput.SignServiceCertificateId().ToString());

    std::vector<std::string> chain;
    chain.reserve(chainBytes->size());
    // The order stays leaf to root. Each certificate is parsed and its DER encoding taken from the
    // parsed object, so the result does not simply repeat the channel's bytes.
    for (const auto& der : *chainBytes) chain.push_back(platform::Base64Encode(platform::crypto::X509Certificate::FromEncoded(der)->Der()));

    SigningResult result(signature.Signature(), std::move(chain));
    // This check must come before the success entry: a signature that fails it then leads to an
    // error entry, and the channel never reports success for it.
    EnsurePlausibleSignature(result, input.KeySpec());
    // The success entry is the last step that can fail. If more work that may throw were put after
    // it, the catch block could add an error entry behind a success entry for the same request.
    CreateCryptoProviderOutputSuccess(channel, channelInput);
    return result;
  } catch (...) {
    // The exception is held by pointer so that it can be inspected, recorded and then rethrown as
    // the same object, with its type and inner failure intact.
    const std::exception_ptr failure = std::current_exception();
    // A failure to record the error continues in place of this one.
    if (!SuccessEntryStands(failure)) HandleException(failure, channel, channelInput);
    std::rethrow_exception(failure);
  }
}

// The choice follows the key algorithm of the channel's certificate, not the key spec of the
// request. RSA keys are used with PSS padding only.
SignServiceSignatureAlgorithm BackendSignatureGenerator::GetSignServiceSignatureAlgorithm(KeyAlgorithmGroup keyAlgorithmGroup) {
  switch (keyAlgorithmGroup) {
    case KeyAlgorithmGroup::Rsa: return SignServiceSignatureAlgorithm::RsaPss;
    case KeyAlgorithmGroup::Ecdsa: return SignServiceSignatureAlgorithm::Ecdsa;
    case KeyAlgorithmGroup::Mldsa: throw NotationException("Notation doesn't support ML-DSA yet.", ErrorCodes::ValidationError);
  }
  // Reached only by a value outside the enumerators above, which is why the message shows the
  // number. Leaving out a default label lets the compiler warn when a new enumerator is not
  // handled.
  throw NotationException("Notation doesn't support algorithm '" + std::to_string(static_cast<int>(keyAlgorithmGroup)) + "'.",
                          ErrorCodes::ValidationError);
}

// A hash algorithm is named to the service only for the three RSA key specs. Rsa3072 with Sha384
// gives Sha384; a key spec outside those three gives an empty value whatever the hash, although
// the digest itself is still computed with the requested hash.
std::optional<SignServiceHashAlgorithm> BackendSignatureGenerator::GetSignServiceHashAlgorithm(
    const GenerateSignatureCommandInputDto& input) {
  switch (input.KeySpec()) {
    case KeySpec::Rsa2048:
    case KeySpec::Rsa3072:
    case KeySpec::Rsa4096:
      break;
    default:
      return std::nullopt;
  }
  switch (input.HashAlgorithm()) {
    case HashAlgorithm::Sha256: return SignServiceHashAlgorithm::Sha256;
    case HashAlgorithm::Sha384: return SignServiceHashAlgorithm::Sha384;
    case HashAlgorithm::Sha512: return SignServiceHashAlgorithm::Sha512;
  }
  // As in the signature mapping, this catches values that match no enumerator. It is reached for
  // RSA key specs only, since the others have returned already.
  throw NotationException(
      "Notation doesn't support hash algorithm '" + std::to_string(static_cast<int>(input.HashAlgorithm())) + "'.",
      ErrorCodes::ValidationError);
}

void BackendSignatureGenerator::CreateCryptoProviderOutputSuccess(const CommunicationChannel& communicationChannel,
                                                                  const CommunicationChannelInput& communicationChannelInput) {
  // The empty optional stands in the place of the error code, which a success entry does not have.
  communicationChannel.AppendToOutputFile(CommunicationChannelOutputEntry(CommunicationChannelOutputEntryResultType::Ok, kFunctionName,
                                                                          UnixTimeSeconds(), std::nullopt,
                                                                          communicationChannelInput.SignServiceCertificateId()));
}

// Writes the error both as its number and as its member name. The service error type and the HTTP
// status are filled only for failures in talking to the service; other callers pass them empty.
void BackendSignatureGenerator::CreateCryptoProviderOutputError(const CommunicationChannel& communicationChannel,
                                                                const CommunicationChannelInput& communicationChannelInput,
                                                                ErrorCodes errorCode,
                                                                std::optional<SignServiceErrorType> signServiceErrorType,
                                                                std::optional<int> httpStatusCode) {
  communicationChannel.AppendToOutputFile(CommunicationChannelOutputEntry(
      CommunicationChannelOutputEntryResultType::Error, kFunctionName, UnixTimeSeconds(),
      CommunicationChannelOutputEntryErrorCode(static_cast<std::int32_t>(errorCode), ErrorHandling::ToMemberName(errorCode),
                                               signServiceErrorType, httpStatusCode),
      communicationChannelInput.SignServiceCertificateId()));
}

// Turns a failure into an entry in the output file by giving ExceptionHandler::Handle one callback
// for each kind of failure. The first callback does nothing; the others each append one error
// entry. An exception thrown while appending leaves this method and reaches the catch block of
// Execute, where it prevents the rethrow of the original.
void BackendSignatureGenerator::HandleException(const std::exception_ptr& ex, const CommunicationChannel& communicationChannel,
                                                const CommunicationChannelInput& communicationChannelInput) {
  if (!ex) throw platform::ArgumentNullException("ex");
  const auto& channel = communicationChannel;
  const auto& channelInput = communicationChannelInput;
  ExceptionHandler::Handle(
      ex, [] {},
      [&](ErrorCodes code) { CreateCryptoProviderOutputError(channel, channelInput, code, std::nullopt, std::nullopt); },
      [&] { CreateCryptoProviderOutputError(channel, channelInput, ErrorCodes::ValidationError, std::nullopt, std::nullopt); },
      [&](const ExceptionHandler::ProblemDetailsPtr&, std::optional<int> statusCode, ErrorCodes code) {
        // The presence of a status tells whether the service answered: 503 is recorded as
        // NonSuccessStatusCode with 503, while an empty status becomes GeneralCommunicationError
        // with no status.
        CreateCryptoProviderOutputError(
            channel, channelInput, code,
            statusCode ? SignServiceErrorType::NonSuccessStatusCode : SignServiceErrorType::GeneralCommunicationError, statusCode);
      },
      [&](std::optional<int>) {
        // This kind is recorded under the general Error code as a communication error, and the
        // status passed in is left out of the entry.
        CreateCryptoProviderOutputError(channel, channelInput, ErrorCodes::Error, SignServiceErrorType::GeneralCommunicationError,
                                        std::nullopt);
      },
      [&] { CreateCryptoProviderOutputError(channel, channelInput, ErrorCodes::Error, std::nullopt, std::nullopt); });
}

}  // namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature
