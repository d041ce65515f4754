#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clients/Backend/ICryptoProviderBackendClient.hpp"
#include "base/clients/ClientExceptions.hpp"
#include "platform/http/HttpClient.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Backend {

// Sends the hash to the "sign/hash" operation of the sign service that a channel names, as a
// multipart form with Basic authentication, through the client's resilience pipeline.
class CryptoProviderBackendClient final : public ICryptoProviderBackendClient {
 public:
  static inline const std::string kLoggerCategory = "Trevasko.CryptoProviders.BaseLibrary.Clients.Backend.CryptoProviderBackendClient";
  // The largest answer of the sign service (the signature document or a problem document),
  // counted after content decoding: far above any real one.
  static constexpr std::size_t kMaxResponseBodySize = std::size_t{16} << 20;

  using Query = std::vector<std::pair<std::string, std::string>>;

  explicit CryptoProviderBackendClient(std::shared_ptr<platform::http::HttpClient> httpClient);

  BackendSignature SignHash(const SignServiceConnectionInfo& signServiceConnectionInfo, const platform::Guid& certificateId,
                            const std::vector<std::uint8_t>& hash, SignServiceSignatureAlgorithm signatureAlgorithm,
                            std::optional<SignServiceHashAlgorithm> hashAlgorithm) override;

  // The request to `path` below the connection's URL, with Accept and the Basic credentials.
  // UriFormatException when the address is no absolute URI.
  static std::unique_ptr<platform::http::HttpRequestMessage> CreateRequestMessage(
      const SignServiceConnectionInfo& signServiceConnectionInfo, const platform::http::HttpMethod& method,
      const std::string& path, const std::optional<Query>& query);

  // Response headers, then content headers; a name in both keeps its first place and takes the
  // content header's values. Names compared exactly.
  static Headers ReadHeaders(const platform::http::HttpResponseMessage& response);

  // Always throws: the problem document of an error answer, or why the body is none.
  [[noreturn]] static void ParseProblemDetailsResponseAndThrow(const platform::http::HttpResponseMessage& response,
                                                               int statusCode, const Headers& headers);

 private:
  std::shared_ptr<platform::http::HttpClient> httpClient_;
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Backend
