#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Exception.hpp"
#include "platform/Guid.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Backend {

enum class SignServiceSignatureAlgorithm : int { RsaPkcs1 = 0, RsaPss = 1, Ecdsa = 2, HashMldsa = 3, PureMldsa = 4 };

enum class SignServiceHashAlgorithm : int { Md5 = 0, Sha1 = 1, Sha256 = 2, Sha384 = 3, Sha512 = 4 };

// The member name as the sign service expects it ("RsaPss"); the number for a value that is no member.
std::string ToString(SignServiceSignatureAlgorithm signatureAlgorithm);
// The dotted object identifier of the hash ("2.16.840.1.101.3.4.2.1" for Sha256);
// ArgumentOutOfRangeException ("hashAlgorithm") for a value that is no member.
std::string ToOidString(SignServiceHashAlgorithm hashAlgorithm);

// Where and as whom the sign service is called. The password never shows in the text form.
class SignServiceConnectionInfo {
 public:
  SignServiceConnectionInfo(std::optional<std::string> url, std::optional<std::string> basicAuthenticationUsername,
                            std::optional<std::string> basicAuthenticationPassword)
      : url_(platform::ThrowIfNull(std::move(url), "Url")),
        username_(platform::ThrowIfNull(std::move(basicAuthenticationUsername), "BasicAuthenticationUsername")),
        password_(platform::ThrowIfNull(std::move(basicAuthenticationPassword), "BasicAuthenticationPassword")) {}

  const std::string& Url() const { return url_; }
  const std::string& BasicAuthenticationUsername() const { return username_; }
  const std::string& BasicAuthenticationPassword() const { return password_; }
  bool operator==(const SignServiceConnectionInfo&) const = default;
  std::string ToString() const {
    return "SignServiceConnectionInfo { Url = " + url_ + ", BasicAuthenticationUsername = " + username_ +
           ", BasicAuthenticationPassword = *** }";
  }

 private:
  std::string url_, username_, password_;
};

class BackendSignature {
 public:
  explicit BackendSignature(std::optional<std::vector<std::uint8_t>> signature)
      : signature_(platform::ThrowIfNull(std::move(signature), "Signature")) {}
  const std::vector<std::uint8_t>& Signature() const { return signature_; }
  bool operator==(const BackendSignature&) const = default;

 private:
  std::vector<std::uint8_t> signature_;
};

// Hash signing through the sign-service endpoint of a communication channel.
class ICryptoProviderBackendClient {
 public:
  virtual ~ICryptoProviderBackendClient() = default;
  virtual BackendSignature SignHash(const SignServiceConnectionInfo& signServiceConnectionInfo,
                                    const platform::Guid& certificateId, const std::vector<std::uint8_t>& hash,
                                    SignServiceSignatureAlgorithm signatureAlgorithm,
                                    std::optional<SignServiceHashAlgorithm> hashAlgorithm) = 0;
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::Backend
