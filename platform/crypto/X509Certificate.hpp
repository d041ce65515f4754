#pragma once

#include <cstdint>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::crypto {

using Bytes = std::vector<std::uint8_t>;

// An X.509 certificate parsed with OpenSSL. Immutable; shared by pointer.
class X509Certificate {
 public:
  // Parses one binary certificate, DER or BER; throws CryptographicException when the bytes are
  // no certificate or carry anything after it. Der() is its DER encoding: the bytes as given when
  // they are DER, else the certificate encoded again.
  static std::shared_ptr<const X509Certificate> FromDer(const Bytes& der);
  // Parses one certificate in any of the encodings of one certificate: DER, BER, or PEM text
  // ("-----BEGIN CERTIFICATE-----", text around it ignored, one such block only).
  static std::shared_ptr<const X509Certificate> FromEncoded(const Bytes& data);

  ~X509Certificate();
  X509Certificate(const X509Certificate&) = delete;
  X509Certificate& operator=(const X509Certificate&) = delete;

  const Bytes& Der() const { return der_; }
  // Distinguished names as one-line text (RFC 2253 form): equal names give equal text.
  const std::string& Subject() const { return subject_; }
  const std::string& Issuer() const { return issuer_; }
  // Serial number as upper-case hexadecimal text.
  const std::string& SerialNumber() const { return serial_; }
  // SHA-1 fingerprint of the DER bytes as upper-case hexadecimal text.
  const std::string& Thumbprint() const { return thumbprint_; }
  // The certificate's public key as a DER SubjectPublicKeyInfo.
  const Bytes& PublicKeyDer() const { return publicKey_; }
  // The size in bytes of a raw signature made with the certificate's key: for RSA the size of
  // the modulus, for ECDSA (r||s) twice the size of the group order. None for other keys.
  const std::optional<std::size_t>& RawSignatureSize() const { return rawSignatureSize_; }
  // The key for messages: "RSA 2048-bit", "EC P-256"; empty for other keys.
  const std::string& PublicKeyName() const { return publicKeyName_; }

  bool operator==(const X509Certificate& other) const { return der_ == other.der_; }

 private:
  X509Certificate() = default;
  Bytes der_;
  Bytes publicKey_;
  std::string subject_, issuer_, serial_, thumbprint_;
  std::optional<std::size_t> rawSignatureSize_;
  std::string publicKeyName_;
};

// The most certificates a bundle or a chain may hold: far more than any real certificate chain,
// and few enough that the work on one stays small.
inline constexpr std::size_t kMaxChainCertificates = 500;

// The certificates a DER PKCS #7 SignedData bundle carries, in bundle order.
// Duplicates stay as given. Throws CryptographicException when the bytes are no such bundle, or
// when it holds more than kMaxChainCertificates certificates (counted before any is parsed).
std::vector<std::shared_ptr<const X509Certificate>> ReadPkcs7Certificates(const Bytes& der);

}  // namespace platform::crypto
