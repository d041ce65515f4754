#include "base/clients/Backend/CryptoProviderBackendClient.hpp"

#include "base/clients/Backend/CryptoProviderBackendClientJsonMetadata.hpp"
#include "base/clients/Backend/HashSignResponse.hpp"
#include "base/configuration/Utilities/ObjectExtensions.hpp"
#include "base/configuration/Utilities/StringExtensions.hpp"
#include "platform/Base64.hpp"
#include "platform/Exception.hpp"
#include "platform/SecretRegistry.hpp"
#include "platform/Uri.hpp"
#include "platform/json/Json.hpp"
#include "platform/text/HttpStatusNames.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Backend {

namespace http = platform::http;

namespace {

// Sent as both UserId and AccountId, so those two parts do not depend on the caller's arguments.
constexpr const char* kZeroGuid = "00000000-0000-0000-0000-000000000000";

// The form takes ownership of the new part. Add expects the content first and the part name
// second, the reverse of this helper.
void AddTextPart(http::MultipartFormDataContent& form, const std::string& name, const std::string& value) {
  form.Add(std::make_unique<http::StringContent>(value, "text/plain"), name);
}

}  // namespace

// The switch has no default label, so a value outside the enum drops out of it and becomes its
// number: 7 gives "7".
std::string ToString(SignServiceSignatureAlgorithm signatureAlgorithm) {
  switch (signatureAlgorithm) {
    case SignServiceSignatureAlgorithm::RsaPkcs1: return "RsaPkcs1";
    case SignServiceSignatureAlgorithm::RsaPss: return "RsaPss";
    case SignServiceSignatureAlgorithm::Ecdsa: return "Ecdsa";
    case SignServiceSignatureAlgorithm::HashMldsa: return "HashMldsa";
    case SignServiceSignatureAlgorithm::PureMldsa: return "PureMldsa";
  }
  return std::to_string(static_cast<int>(signatureAlgorithm));
}

std::string ToOidString(SignServiceHashAlgorithm hashAlgorithm) {
  switch (hashAlgorithm) {
    case SignServiceHashAlgorithm::Md5: return "1.2.840.113549.2.5";
    case SignServiceHashAlgorithm::Sha1: return "1.3.14.3.2.26";
    case SignServiceHashAlgorithm::Sha256: return "2.16.840.1.101.3.4.2.1";
    case SignServiceHashAlgorithm::Sha384: return "2.16.840.1.101.3.4.2.2";
    case SignServiceHashAlgorithm::Sha512: return "2.16.840.1.101.3.4.2.3";
  }
  // A value outside the enum is an error here, while ToString turns it into text. For 9 the
  // message ends in "Actual value was 9." and the number is also kept in the data under
  // ActualValue.
  platform::ArgumentOutOfRangeException failure(
      "Specified argument was out of the range of valid values. Actual value was " +
          std::to_string(static_cast<int>(hashAlgorithm)) + ".",
      "hashAlgorithm");
  failure.Data().Set("ActualValue", static_cast<int>(hashAlgorithm));
  throw failure;
}

CryptoProviderBackendClient::CryptoProviderBackendClient(std::shared_ptr<http::HttpClient> httpClient)
    : httpClient_(platform::ThrowIfNull(std::move(httpClient), "httpClient")) {}

std::unique_ptr<http::HttpRequestMessage> CryptoProviderBackendClient::CreateRequestMessage(
    const SignServiceConnectionInfo& signServiceConnectionInfo, const http::HttpMethod& method, const std::string& path,
    const std::optional<Query>& query) {
  // Known before anything is built from them, so that no failure text can show them.
  platform::SecretRegistry::RegisterBasicCredentials(signServiceConnectionInfo.BasicAuthenticationUsername(),
                                                     signServiceConnectionInfo.BasicAuthenticationPassword());
  platform::SecretRegistry::RegisterUriCredentials(signServiceConnectionInfo.Url());
  // Leading slashes of the path are dropped, so "/sign/hash" and "sign/hash" give the same
  // address. For a path that is empty or all slashes, find_first_not_of returns npos, which
  // std::min lowers to the path's size; substr would throw std::out_of_range for npos itself.
  std::string address = Utilities::StringExtensions::EnsureTrailingSlash(signServiceConnectionInfo.Url()) +
                        path.substr(std::min(path.find_first_not_of('/'), path.size()));
  // An absent query and an empty one both leave the address without a question mark.
  if (query && !query->empty()) {
    address += '?';
    for (std::size_t i = 0; i < query->size(); ++i) {
      if (i > 0) address += '&';
      // Name and value are escaped one by one before the separators go in, so an ampersand or
      // equals sign inside a value stays part of that value.
      address += platform::EscapeDataString((*query)[i].first) + "=" + platform::EscapeDataString((*query)[i].second);
    }
  }
  auto request = std::make_unique<http::HttpRequestMessage>(method, platform::Uri::Parse(address));
  request->Headers().Add("Accept", "application/json");
  // Basic authentication encodes name and password as one string joined by a colon: "a" and "b"
  // become "a:b", sent as "YTpi".
  const std::string credentials =
      signServiceConnectionInfo.BasicAuthenticationUsername() + ":" + signServiceConnectionInfo.BasicAuthenticationPassword();
  request->Headers().Add("Authorization",
                         "Basic " + platform::Base64Encode(reinterpret_cast<const std::uint8_t*>(credentials.data()),
                                                           credentials.size()));
  return request;
}

Headers CryptoProviderBackendClient::ReadHeaders(const http::HttpResponseMessage& response) {
  Headers headers;
  // Headers is an ordered sequence, not a keyed map, so a linear search decides between replacing
  // the values and appending a new entry.
  auto put = [&headers](const http::HttpHeaders& source) {
    for (const auto& header : source) {
      const auto& [name, values] = header;
      // The lambda names the pair, not the binding: clang 14 cannot capture structured bindings.
      auto existing =
          std::find_if(headers.begin(), headers.end(), [&](const auto& entry) { return entry.first == header.first; });
      if (existing != headers.end()) existing->second = values;
      else headers.emplace_back(name, values);
    }
  };
  put(response.Headers());
  // Must come second: the later call overwrites. If both sets hold X, with 1 in the response and 2
  // in the content, the result has X once with 2.
  put(response.Content().Headers());
  return headers;
}

void CryptoProviderBackendClient::ParseProblemDetailsResponseAndThrow(const http::HttpResponseMessage& response,
                                                                       int statusCode, const Headers& headers) {
  std::optional<CryptoProviderBackendClientJsonMetadata::ProblemDetailsType> problemDetails;
  try {
    const platform::json::Value document = platform::json::Parse(response.Content().ReadAsString());
    if (document.IsNull()) throw CryptoProviderClientResponseException("Response was null which was not expected.", statusCode, headers);
    problemDetails = CryptoProviderBackendClientJsonMetadata::ProblemDetails.FromValue(document);
  } catch (const platform::JsonException&) {
    throw CryptoProviderClientResponseException("Response was not a 'problem details'-object represented with JSON.",
                                                statusCode, headers, std::nullopt, std::current_exception());
  }
  const std::optional<std::string> statusName = platform::text::GetStandardStatusName(statusCode);
  const std::string& message = TREVASKO_ASSERT_NOT_NULL(statusName);
  std::string problemJson =
      CryptoProviderBackendClientJsonMetadata::ProblemDetails.Serialize(*problemDetails, platform::json::Layout::Compact);
  throw CryptoProviderClientProblemDetailsException(
      message, statusCode, headers,
      std::make_shared<const CryptoProviderBackendClientJsonMetadata::ProblemDetailsType>(std::move(*problemDetails)),
      std::move(problemJson));
}

BackendSignature CryptoProviderBackendClient::SignHash(const SignServiceConnectionInfo& signServiceConnectionInfo,
                                                       const platform::Guid& certificateId,
                                                       const std::vector<std::uint8_t>& hash,
                                                       SignServiceSignatureAlgorithm signatureAlgorithm,
                                                       std::optional<SignServiceHashAlgorithm> hashAlgorithm) {
  auto request = CreateRequestMessage(signServiceConnectionInfo, http::HttpMethod::Post(), "sign/hash", std::nullopt);

  auto form = std::make_unique<http::MultipartFormDataContent>();
  AddTextPart(*form, "UserId", kZeroGuid);
  AddTextPart(*form, "AccountId", kZeroGuid);
  AddTextPart(*form, "CertificateId", certificateId.ToString());
  AddTextPart(*form, "Payload", platform::Base64Encode(hash));
  AddTextPart(*form, "SignatureAlgorithm", ToString(signatureAlgorithm));
  // Without a hash algorithm the part is left out altogether. With one, HashMldsa selects the
  // MLDSA part name and the other algorithms, Ecdsa included, use RsaHashAlgorithm.
  if (hashAlgorithm) {
    AddTextPart(*form,
                signatureAlgorithm == SignServiceSignatureAlgorithm::HashMldsa ? "MldsaHashAlgorithm" : "RsaHashAlgorithm",
                ToOidString(*hashAlgorithm));
  }
  // The form is moved into the request, so `form` is null from here on and all parts must have
  // been added before.
  request->SetContent(std::move(form));
  request->SetMaxResponseContentBufferSize(kMaxResponseBodySize);

  std::unique_ptr<http::HttpResponseMessage> response;
  try {
    response = httpClient_->Send(*request);
  } catch (const platform::HttpRequestException& transportFailure) {
    throw CryptoProviderClientException(transportFailure.Message(), std::current_exception());
  }

  // Read before the status is checked, since the error path and the parse failures below both
  // report the headers.
  const Headers headers = ReadHeaders(*response);
  const int statusCode = response->StatusCode();
  // Just 200 counts as success; a 201 or 204 is handled as an error answer too. The call is
  // noreturn, so the code below runs for 200 alone.
  if (statusCode != 200) ParseProblemDetailsResponseAndThrow(*response, statusCode, headers);

  std::optional<HashSignResponse> signResponse;
  try {
    const platform::json::Value document = platform::json::Parse(response->Content().ReadAsString());
    if (document.IsNull()) throw CryptoProviderClientResponseException("Response was null which was not expected.", statusCode, headers);
    signResponse = SignServiceResponseJsonMetadata::HashSignResponse.FromValue(document);
  } catch (const platform::JsonException& jsonFailure) {
    // Reports status 200 together with the parser's message, so a failure of this type does not
    // imply an error status.
    throw CryptoProviderClientResponseException("Response could not be parsed: " + jsonFailure.Message(), statusCode,
                                                headers, std::nullopt, std::current_exception());
  }
  return BackendSignature(platform::Base64Decode(signResponse->Signature()));
}

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Backend
