#pragma once

// A certificate authority made at test time with OpenSSL, and the signing helpers of the fake
// servers.
//
//   testsupport::TestCa ca;                                  // root, intermediate, TLS server
//   auto leaf = ca.IssueLeaf(testsupport::KeyType::EcP384); // signing certificate under the intermediate
//   auto bundle = testsupport::MakePkcs7Bundle({leaf.der, ca.Intermediate().der, ca.Root().der});
//   ca.WriteCaBundle(dir / "ca.pem");                        // for SSL_CERT_FILE
//
// A second `TestCa` with another name is an unrelated authority: its server certificate is one
// the first CA did not sign.

#include <openssl/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/crypto/X509Certificate.hpp"

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

enum class KeyType { Rsa2048, Rsa3072, Rsa4096, EcP256, EcP384, EcP521 };
enum class HashAlgorithm { Sha256, Sha384, Sha512 };
enum class RsaPadding { Pss, Pkcs1 };

const char* ToString(KeyType type);
bool IsRsa(KeyType type);
// Key size in bits: the modulus size for RSA, the curve size for EC (256, 384, 521).
int KeySizeInBits(KeyType type);

// A private key shared by pointer; copies refer to the same key.
class PrivateKey {
 public:
  // A new key every call (EC keys are fast; RSA-4096 takes seconds).
  static PrivateKey Generate(KeyType type);
  // The same key for the same (type, slot) within the process and across the test processes of
  // one user: keys are kept in files under $TMPDIR (or /tmp) so RSA-4096 is generated once.
  static PrivateKey Cached(KeyType type, int slot = 0);

  KeyType Type() const { return type_; }
  EVP_PKEY* Get() const { return key_.get(); }
  // Unencrypted PKCS #8 PEM.
  std::string Pem() const;
  // DER SubjectPublicKeyInfo of the public half.
  Bytes PublicKeyDer() const;

 private:
  PrivateKey(KeyType type, std::shared_ptr<EVP_PKEY> key) : type_(type), key_(std::move(key)) {}
  KeyType type_;
  std::shared_ptr<EVP_PKEY> key_;
};

// An issued certificate with its private key.
struct Certificate {
  Bytes der;
  PrivateKey key;

  std::string Pem() const;
  std::shared_ptr<const platform::crypto::X509Certificate> Parsed() const;
};

class TestCa {
 public:
  // Makes the self-signed root "CN=<name>", an intermediate CA under it and a TLS server
  // certificate for 127.0.0.1 and localhost signed by the root. All three have fresh P-256 keys.
  explicit TestCa(std::string name = "Trevasko Test Root CA");

  const Certificate& Root() const { return root_; }
  const Certificate& Intermediate() const { return intermediate_; }
  const Certificate& Server() const { return server_; }

  // A code-signing end-entity certificate with a cached key of the type. `issuer` defaults to
  // the intermediate; pass &Root() to sign with the root directly. The key slot picks distinct
  // cached keys of one type.
  Certificate IssueLeaf(KeyType type, const std::string& commonName = "Trevasko Test Signing",
                        const Certificate* issuer = nullptr, int keySlot = 0) const;
  // A self-signed end-entity certificate (a chain of one).
  static Certificate SelfSigned(KeyType type, const std::string& commonName, int keySlot = 0);

  // Writes the root as PEM: a bundle for SSL_CERT_FILE. Returns the path.
  std::filesystem::path WriteCaBundle(const std::filesystem::path& path) const;
  // Writes the server certificate and key as PEM files "<stem>.crt" and "<stem>.key" in `dir`.
  struct ServerFiles {
    std::filesystem::path certificate, privateKey;
  };
  ServerFiles WriteServerFiles(const std::filesystem::path& dir, const std::string& stem = "server") const;

 private:
  std::string name_;
  Certificate root_, intermediate_, server_;
};

// Writes the certificates as one PEM file, in the given order.
void WritePemBundle(const std::filesystem::path& path, const std::vector<Bytes>& certificateDers);

// A DER PKCS #7 SignedData that carries only the certificates, in the given order (duplicates
// kept), like `openssl crl2pkcs7 -nocrl`.
Bytes MakePkcs7Bundle(const std::vector<Bytes>& certificateDers);

Bytes Hash(HashAlgorithm hash, const Bytes& data);
// Hash output size in bytes (32, 48, 64).
std::size_t HashSize(HashAlgorithm hash);

// Signs a digest (already hashed with `hash`): RSA keys with RSASSA-PSS, salt length = hash
// length (or PKCS #1 v1.5 when asked); EC keys with ECDSA, returned as r||s, each padded to
// the curve size.
Bytes SignDigest(const PrivateKey& key, const Bytes& digest, HashAlgorithm hash,
                 RsaPadding padding = RsaPadding::Pss);

// Verifies `signature` over `payload` (hashed here) with the public key of a DER certificate,
// as Notation does: RSASSA-PSS with salt length = hash length, or ECDSA r||s of fixed size.
// False for a wrong signature, a wrong size or a key of another kind.
bool VerifyPayload(const Bytes& certificateDer, const Bytes& payload, const Bytes& signature,
                   HashAlgorithm hash, RsaPadding padding = RsaPadding::Pss);

// Verifies `certificateDer` with OpenSSL against the self-signed `roots`, building the path
// through `intermediates`; when `host` is given, also checks it (an IP address or a DNS name)
// against the certificate.
bool VerifyChain(const Bytes& certificateDer, const std::vector<Bytes>& roots,
                 const std::vector<Bytes>& intermediates = {}, const std::string& host = {});

}  // namespace testsupport
