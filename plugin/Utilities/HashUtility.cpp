/*
 * Decodes Base64 text and hashes the resulting bytes with the chosen SHA-2 algorithm through
 * OpenSSL's EVP interface.
 */
#include "plugin/Utilities/HashUtility.hpp"

#include <memory>

#include <openssl/evp.h>

#include "platform/Base64.hpp"
#include "platform/Exception.hpp"
#include "plugin/ErrorHandling/NotationException.hpp"

namespace Trevasko::CryptoProviders::Notation::Utilities {

using Commands::HashAlgorithm;

std::vector<std::uint8_t> HashUtility::ComputeHash(const std::optional<std::string>& payload, HashAlgorithm hashAlgorithm) {
  const std::string& text = platform::ThrowIfNull(payload, "payload");
  const std::vector<std::uint8_t> data = platform::Base64Decode(text);

  const EVP_MD* md = nullptr;
  switch (hashAlgorithm) {
    case HashAlgorithm::Sha256: md = EVP_sha256(); break;
    case HashAlgorithm::Sha384: md = EVP_sha384(); break;
    case HashAlgorithm::Sha512: md = EVP_sha512(); break;
  }
  // An enum variable can hold a number outside the three cases; md then stays null and the message
  // reports that number.
  if (!md) {
    throw ErrorHandling::NotationException(
        "Notation doesn't support hash algorithm '" + std::to_string(static_cast<std::int32_t>(hashAlgorithm)) + "'.",
        ErrorHandling::ErrorCodes::ValidationError);
  }

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Final writes the whole digest through a raw pointer, so the buffer must have its full size
  // beforehand: 32, 48 or 64 bytes.
  std::vector<std::uint8_t> digest(static_cast<std::size_t>(EVP_MD_get_size(md)));
  unsigned int length = 0;
  // The chain stops at the first failure, so a context that could not be allocated is never passed
  // on; the unique_ptr frees the context on the throw as well.
  if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
    throw platform::CryptographicException("The digest of the payload could not be computed.");
  }
  digest.resize(length);
  return digest;
}

}  // namespace Trevasko::CryptoProviders::Notation::Utilities
