/*
 * Builds a small certificate hierarchy with OpenSSL, writes it out as PEM or PKCS #7, and signs
 * and checks data with its keys. A TestCa makes its root first, then has the root sign the
 * intermediate and the server certificate; leaves come from the intermediate unless the caller
 * names another issuer. Certificates are held as DER and parsed again when used, while leaf keys
 * come from a cache in memory backed by PEM files on disk. Failed OpenSSL calls end in Check or
 * Fail, which throw std::runtime_error. EC signatures enter and leave as r and s side by side, and
 * are converted to or from the DER form OpenSSL uses.
 */
#include "tests/support/TestCa.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace {

// The free function is a template argument, so the deleter has no state. The stack's deleter also
// frees the certificates in it, so whoever pushes one must give up its own ownership.
template <auto Fn>
struct Deleter {
  template <class T>
  void operator()(T* p) const { Fn(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, Deleter<PKCS7_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using CertStackPtr = std::unique_ptr<STACK_OF(X509), Deleter<[](STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); }>>;

// Reports the oldest entry in OpenSSL's error queue, then empties the queue so that a later
// failure is not described by a leftover message.
[[noreturn]] void Fail(const std::string& what) {
  std::string detail;
  if (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    detail = std::string(": ") + buffer;
  }
  ERR_clear_error();
  throw std::runtime_error("testsupport: " + what + detail);
}

// OpenSSL calls signal success differently (exactly 1, a positive length, a non-null pointer), so
// each caller does the comparison and passes the outcome.
void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

std::shared_ptr<EVP_PKEY> Own(EVP_PKEY* key) {
  if (!key) Fail("no key");
  return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

// The BIO keeps ownership of its buffer; the copy lets the text outlive it.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

X509Ptr ParseDer(const Bytes& der) {
  // d2i_X509 advances the pointer it is given, hence this separate one.
  const unsigned char* p = der.data();
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) Fail("not a DER certificate");
  return cert;
}

Bytes ToDer(X509* cert) {
  unsigned char* out = nullptr;
  // With `out` null, i2d_X509 allocates the buffer itself, which has to go back through
  // OPENSSL_free.
  int size = i2d_X509(cert, &out);
  Check(size > 0, "i2d_X509");
  Bytes der(out, out + size);
  OPENSSL_free(out);
  return der;
}

const EVP_MD* Md(HashAlgorithm hash) {
  switch (hash) {
    case HashAlgorithm::Sha256: return EVP_sha256();
    case HashAlgorithm::Sha384: return EVP_sha384();
    case HashAlgorithm::Sha512: return EVP_sha512();
  }
  throw std::invalid_argument("hash");
}

const char* CurveName(KeyType type) {
  switch (type) {
    case KeyType::EcP256: return "P-256";
    case KeyType::EcP384: return "P-384";
    case KeyType::EcP521: return "P-521";
    default: return nullptr;
  }
}

// EVP_PKEY_Q_keygen takes variable arguments: for RSA it reads a size_t, so passing a plain int
// would be wrong on platforms where the widths differ. For EC it reads the curve name.
std::shared_ptr<EVP_PKEY> NewKey(KeyType type) {
  if (IsRsa(type)) return Own(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(KeySizeInBits(type))));
  return Own(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", CurveName(type)));
}

// Returns null instead of throwing, so that an absent, empty or damaged cache file simply leads to
// a new key. The parse error is cleared to keep it out of later messages.
std::shared_ptr<EVP_PKEY> KeyFromPem(const std::string& pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
  ERR_clear_error();
  return key ? std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free) : nullptr;
}

// A directory only this user can write, or empty when none can be had safely.
std::filesystem::path KeyCacheDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path dir = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
                              ("trevasko-test-keys-" + std::to_string(getuid()));
  ::mkdir(dir.c_str(), 0700);
  struct stat st {};
  // The mkdir result is ignored because the directory may exist already; this test decides. lstat
  // does not follow a symlink, so a link is refused. Mode 0700 passes (0700 & 0077 is 0), while
  // 0750 leaves 0050 and is refused.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 0077) != 0)
    return {};
  return dir;
}

// Tries the file for this type and slot, such as EC-256-0.pem, and generates a key when that
// yields none. The disk is only a shortcut: without a usable directory, or when storing fails, the
// caller still gets a key.
std::shared_ptr<EVP_PKEY> LoadOrCreateCachedKey(KeyType type, int slot) {
  std::filesystem::path dir = KeyCacheDir();
  if (dir.empty()) return NewKey(type);
  std::filesystem::path file = dir / (std::string(ToString(type)) + "-" + std::to_string(slot) + ".pem");
  {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    if (auto key = KeyFromPem(text.str())) return key;
  }
  auto key = NewKey(type);
  // Write to a private temporary file, then rename: concurrent processes never see half a key.
  BioPtr bio(BIO_new(BIO_s_mem()));
  Check(bio && PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM_write_bio_PrivateKey");
  std::string pem = BioText(bio.get());
  // The temporary file is made in the same directory because rename replaces a file atomically
  // only within one file system.
  std::string temp = file.string() + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return key;
  bool written = ::write(fd, pem.data(), pem.size()) == static_cast<ssize_t>(pem.size());
  ::close(fd);
  // A short write counts as failure, and the partial file is deleted. If two processes generate at
  // once, each returns its own key and the later rename decides what stays on disk.
  if (!written || ::rename(temp.c_str(), file.c_str()) != 0) ::unlink(temp.c_str());
  return key;
}

std::string CertificatePem(const Bytes& der) {
  // Parsing before encoding makes malformed DER throw here instead of ending up inside a PEM file.
  X509Ptr cert = ParseDer(der);
  BioPtr bio(BIO_new(BIO_s_mem()));
  Check(bio && PEM_write_bio_X509(bio.get(), cert.get()) == 1, "PEM_write_bio_X509");
  return BioText(bio.get());
}

// Returns 32 digits for 16 random bytes. The two masks keep the first byte between 0x10 and 0x7F:
// 0x80 becomes 0x00, then 0x10, and 0xFF becomes 0x7F.
std::string RandomSerialHex() {
  unsigned char bytes[16];
  Check(RAND_bytes(bytes, sizeof bytes) == 1, "RAND_bytes");
  bytes[0] &= 0x7F;  // positive
  bytes[0] |= 0x10;  // no leading zero byte
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Extension values are computed from these two certificates: "hash" reads the public key of
  // `cert`, and "keyid" reads the key identifier of `issuer`. Both must be filled in that far
  // before the call.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  // X509_add_ext stores a copy, so `ext` still owns and frees the original.
  Check(ext && X509_add_ext(cert, ext.get(), -1) == 1, "X509_add_ext");
}

// Selects the constraints and key usages MakeCertificate adds; names, lifetime and signature hash
// do not depend on it.
enum class Role { Ca, Server, Signing };

// Builds and signs a certificate; `issuer` null means self-signed.
Bytes MakeCertificate(const std::string& commonName, const PrivateKey& key, Role role,
                      const Certificate* issuer) {
  X509Ptr cert(X509_new());
  Check(cert != nullptr, "X509_new");
  // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  Check(X509_set_version(cert.get(), 2) == 1, "X509_set_version");

  BIGNUM* bn = nullptr;
  Check(BN_hex2bn(&bn, RandomSerialHex().c_str()) > 0, "BN_hex2bn");
  // Writes into the serial number the certificate already owns, so `bn` remains separate and is
  // freed below.
  Check(BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr, "serial");
  BN_free(bn);

  // Starting an hour in the past tolerates small clock differences; the end lies 30 days ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);

  // Points into the certificate, so the entries added below change its subject directly and
  // nothing is freed.
  X509_NAME* name = X509_get_subject_name(cert.get());
  auto add = [&](const char* field, const std::string& value) {
    Check(X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0) == 1,
          "X509_NAME_add_entry_by_txt");
  };
  add("C", "US");
  add("ST", "Washington");
  add("O", "Trevasko Tests");
  add("CN", commonName);

  X509Ptr issuerCert = issuer ? ParseDer(issuer->der) : nullptr;
  // A self-signed certificate is its own issuer, so its subject must be complete before the next
  // statement copies it as the issuer name.
  X509* issuerX509 = issuerCert ? issuerCert.get() : cert.get();
  Check(X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerX509)) == 1, "X509_set_issuer_name");
  Check(X509_set_pubkey(cert.get(), key.Get()) == 1, "X509_set_pubkey");

  // The public key has to be set by now, and this extension has to precede the next one: when
  // self-signed, the authority identifier is taken from the subject identifier just added to the
  // same certificate.
  AddExtension(cert.get(), issuerX509, NID_subject_key_identifier, "hash");
  AddExtension(cert.get(), issuerX509, NID_authority_key_identifier, "keyid:always");
  switch (role) {
    case Role::Ca:
      // No path length is given, which lets the root have an intermediate CA beneath it.
      AddExtension(cert.get(), issuerX509, NID_basic_constraints, "critical,CA:TRUE");
      AddExtension(cert.get(), issuerX509, NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature");
      break;
    case Role::Server:
      AddExtension(cert.get(), issuerX509, NID_basic_constraints, "critical,CA:FALSE");
      // keyEncipherment serves the RSA key exchange of older TLS versions; an EC key only signs.
      AddExtension(cert.get(), issuerX509, NID_key_usage,
                   IsRsa(key.Type()) ? "critical,digitalSignature,keyEncipherment" : "critical,digitalSignature");
      AddExtension(cert.get(), issuerX509, NID_ext_key_usage, "serverAuth");
      AddExtension(cert.get(), issuerX509, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
      break;
    case Role::Signing:
      AddExtension(cert.get(), issuerX509, NID_basic_constraints, "critical,CA:FALSE");
      AddExtension(cert.get(), issuerX509, NID_key_usage, "critical,digitalSignature");
      AddExtension(cert.get(), issuerX509, NID_ext_key_usage, "codeSigning");
      break;
  }

  EVP_PKEY* signer = issuer ? issuer->key.Get() : key.Get();
  // Signing comes last because the signature covers every field and extension set above. X509_sign
  // returns the signature's length, hence the comparison with zero.
  Check(X509_sign(cert.get(), signer, EVP_sha256()) > 0, "X509_sign");
  return ToDer(cert.get());
}

}  // namespace

// These names are also part of the key cache's file names, so changing one makes existing cached
// keys go unused.
const char* ToString(KeyType type) {
  switch (type) {
    case KeyType::Rsa2048: return "RSA-2048";
    case KeyType::Rsa3072: return "RSA-3072";
    case KeyType::Rsa4096: return "RSA-4096";
    case KeyType::EcP256: return "EC-256";
    case KeyType::EcP384: return "EC-384";
    case KeyType::EcP521: return "EC-521";
  }
  return "?";
}

bool IsRsa(KeyType type) {
  return type == KeyType::Rsa2048 || type == KeyType::Rsa3072 || type == KeyType::Rsa4096;
}

int KeySizeInBits(KeyType type) {
  switch (type) {
    case KeyType::Rsa2048: return 2048;
    case KeyType::Rsa3072: return 3072;
    case KeyType::Rsa4096: return 4096;
    case KeyType::EcP256: return 256;
    case KeyType::EcP384: return 384;
    case KeyType::EcP521: return 521;
  }
  return 0;
}

// Bypasses the cache, so repeated calls give different keys.
PrivateKey PrivateKey::Generate(KeyType type) { return PrivateKey(type, NewKey(type)); }

// The lock is held during loading or generation, so threads asking for the same type and slot wait
// for one key instead of making several. If that throws, the map entry stays null and the next
// call tries again.
PrivateKey PrivateKey::Cached(KeyType type, int slot) {
  static std::mutex mutex;
  static std::map<std::pair<KeyType, int>, std::shared_ptr<EVP_PKEY>> cache;
  std::lock_guard lock(mutex);
  auto& key = cache[{type, slot}];
  if (!key) key = LoadOrCreateCachedKey(type, slot);
  return PrivateKey(type, key);
}

std::string PrivateKey::Pem() const {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // Null cipher and passphrase arguments leave the key unencrypted.
  Check(bio && PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM_write_bio_PrivateKey");
  return BioText(bio.get());
}

Bytes PrivateKey::PublicKeyDer() const {
  unsigned char* out = nullptr;
  int size = i2d_PUBKEY(key_.get(), &out);
  Check(size > 0, "i2d_PUBKEY");
  Bytes der(out, out + size);
  OPENSSL_free(out);
  return der;
}

std::string Certificate::Pem() const { return CertificatePem(der); }

std::shared_ptr<const platform::crypto::X509Certificate> Certificate::Parsed() const {
  return platform::crypto::X509Certificate::FromDer(der);
}

// Fresh keys mean that two instances do not accept each other's certificates, even under the same
// name. The DER fields start empty and the root's is filled first, since making the other two
// parses it.
TestCa::TestCa(std::string name)
    : name_(std::move(name)),
      root_{{}, PrivateKey::Generate(KeyType::EcP256)},
      intermediate_{{}, PrivateKey::Generate(KeyType::EcP256)},
      server_{{}, PrivateKey::Generate(KeyType::EcP256)} {
  root_.der = MakeCertificate(name_, root_.key, Role::Ca, nullptr);
  intermediate_.der = MakeCertificate(name_ + " Intermediate", intermediate_.key, Role::Ca, &root_);
  server_.der = MakeCertificate("localhost", server_.key, Role::Server, &root_);
}

// A given `issuer` must carry its private key, as that key signs the leaf. Leaves of one type and
// `keySlot` share a key pair even though their serials differ; pass different slots to get
// different keys.
Certificate TestCa::IssueLeaf(KeyType type, const std::string& commonName, const Certificate* issuer,
                              int keySlot) const {
  Certificate leaf{{}, PrivateKey::Cached(type, keySlot)};
  leaf.der = MakeCertificate(commonName, leaf.key, Role::Signing, issuer ? issuer : &intermediate_);
  return leaf;
}

// The result carries the same extensions as an issued leaf, including CA:FALSE, but chains to
// nothing except itself.
Certificate TestCa::SelfSigned(KeyType type, const std::string& commonName, int keySlot) {
  Certificate cert{{}, PrivateKey::Cached(type, keySlot)};
  cert.der = MakeCertificate(commonName, cert.key, Role::Signing, nullptr);
  return cert;
}

// Holds the root alone, so whoever checks a leaf against it must obtain the intermediate
// elsewhere.
std::filesystem::path TestCa::WriteCaBundle(const std::filesystem::path& path) const {
  WritePemBundle(path, {root_.der});
  return path;
}

// For stem "server" this writes server.crt and server.key into `dir`, which must already exist.
// The server certificate needs no chain beside it because the root signed it directly.
TestCa::ServerFiles TestCa::WriteServerFiles(const std::filesystem::path& dir, const std::string& stem) const {
  ServerFiles files{dir / (stem + ".crt"), dir / (stem + ".key")};
  WritePemBundle(files.certificate, {server_.der});
  std::ofstream key(files.privateKey, std::ios::binary | std::ios::trunc);
  key << server_.key.Pem();
  if (!key.flush()) throw std::runtime_error("testsupport: cannot write " + files.privateKey.string());
  return files;
}

void WritePemBundle(const std::filesystem::path& path, const std::vector<Bytes>& certificateDers) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const Bytes& der : certificateDers) out << CertificatePem(der);
  if (!out.flush()) throw std::runtime_error("testsupport: cannot write " + path.string());
}

Bytes MakePkcs7Bundle(const std::vector<Bytes>& certificateDers) {
  Pkcs7Ptr p7(PKCS7_new());
  Check(p7 && PKCS7_set_type(p7.get(), NID_pkcs7_signed) == 1, "PKCS7_set_type");
  // Certificates only: no signers, and the content type "data" without content.
  p7->d.sign->contents->type = OBJ_nid2obj(NID_pkcs7_data);
  for (const Bytes& der : certificateDers) {
    X509Ptr cert = ParseDer(der);
    // The bundle takes its own reference, so `cert` can release its one at the end of each pass.
    Check(PKCS7_add_certificate(p7.get(), cert.get()) == 1, "PKCS7_add_certificate");
  }
  unsigned char* out = nullptr;
  int size = i2d_PKCS7(p7.get(), &out);
  Check(size > 0, "i2d_PKCS7");
  Bytes bundle(out, out + size);
  OPENSSL_free(out);
  return bundle;
}

std::size_t HashSize(HashAlgorithm hash) { return static_cast<std::size_t>(EVP_MD_get_size(Md(hash))); }

Bytes Hash(HashAlgorithm hash, const Bytes& data) {
  // Sized for the largest digest, then cut to the real length: SHA-384 fills 48 bytes.
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  Check(EVP_Digest(data.data(), data.size(), digest.data(), &size, Md(hash), nullptr) == 1, "EVP_Digest");
  digest.resize(size);
  return digest;
}

namespace {

// Signing and verification both get their settings here, so they cannot drift apart. `padding` has
// no effect on EC keys. PSS must be selected before its salt length; the salt is as long as the
// digest, 32 bytes for SHA-256.
PkeyCtxPtr SignatureContext(EVP_PKEY* key, HashAlgorithm hash, RsaPadding padding, bool sign) {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  Check(ctx != nullptr, "EVP_PKEY_CTX_new");
  Check((sign ? EVP_PKEY_sign_init(ctx.get()) : EVP_PKEY_verify_init(ctx.get())) == 1, "signature init");
  Check(EVP_PKEY_CTX_set_signature_md(ctx.get(), Md(hash)) == 1, "EVP_PKEY_CTX_set_signature_md");
  if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
    if (padding == RsaPadding::Pss) {
      Check(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING) == 1, "PSS padding");
      Check(EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), RSA_PSS_SALTLEN_DIGEST) == 1, "PSS salt length");
      Check(EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), Md(hash)) == 1, "MGF1 hash");
    } else {
      Check(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1, "PKCS #1 padding");
    }
  }
  return ctx;
}

// Rounds up to whole bytes: P-256 gives 32, and P-521 gives (521 + 7) / 8 = 66.
std::size_t CoordinateSize(EVP_PKEY* key) { return static_cast<std::size_t>((EVP_PKEY_get_bits(key) + 7) / 8); }

}  // namespace

// Expects `digest` to be the output of `hash` already; nothing is hashed here. RSA signatures are
// returned as OpenSSL makes them, EC ones are unpacked from DER into r followed by s.
Bytes SignDigest(const PrivateKey& key, const Bytes& digest, HashAlgorithm hash, RsaPadding padding) {
  PkeyCtxPtr ctx = SignatureContext(key.Get(), hash, padding, true);
  std::size_t size = 0;
  // The call without a buffer returns the maximum size. A DER encoded ECDSA signature can turn out
  // shorter, so the second call's size is applied afterwards.
  Check(EVP_PKEY_sign(ctx.get(), nullptr, &size, digest.data(), digest.size()) == 1, "EVP_PKEY_sign size");
  Bytes signature(size);
  Check(EVP_PKEY_sign(ctx.get(), signature.data(), &size, digest.data(), digest.size()) == 1, "EVP_PKEY_sign");
  signature.resize(size);
  if (EVP_PKEY_get_base_id(key.Get()) != EVP_PKEY_EC) return signature;

  const unsigned char* p = signature.data();
  EcdsaSigPtr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(signature.size())));
  Check(sig != nullptr, "d2i_ECDSA_SIG");
  std::size_t n = CoordinateSize(key.Get());
  Bytes raw(2 * n);
  // Pads each number with leading zeros to `n` bytes. A P-256 r that needs only 31 bytes still
  // fills 32, so s begins at offset 32.
  Check(BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), raw.data(), static_cast<int>(n)) == static_cast<int>(n) &&
            BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), raw.data() + n, static_cast<int>(n)) == static_cast<int>(n),
        "BN_bn2binpad");
  return raw;
}

// Reverses the steps of SignDigest, but takes the payload itself and hashes it. A signature that
// does not match gives false, while an unusable key or a failed setup step throws.
bool VerifyPayload(const Bytes& certificateDer, const Bytes& payload, const Bytes& signature, HashAlgorithm hash,
                   RsaPadding padding) {
  const Bytes spki = platform::crypto::X509Certificate::FromDer(certificateDer)->PublicKeyDer();
  const unsigned char* p = spki.data();
  std::shared_ptr<EVP_PKEY> key = Own(d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size())));
  Bytes digest = Hash(hash, payload);
  Bytes encoded = signature;
  if (EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_EC) {
    std::size_t n = CoordinateSize(key.get());
    // Both halves have a fixed width, so P-384 needs exactly 96 bytes; other lengths cannot be
    // split into r and s.
    if (signature.size() != 2 * n) return false;
    EcdsaSigPtr sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(signature.data(), static_cast<int>(n), nullptr);
    BIGNUM* s = BN_bin2bn(signature.data() + n, static_cast<int>(n), nullptr);
    // On success `sig` owns r and s, which is why they are not freed separately.
    Check(sig && r && s && ECDSA_SIG_set0(sig.get(), r, s) == 1, "ECDSA_SIG_set0");
    unsigned char* out = nullptr;
    int size = i2d_ECDSA_SIG(sig.get(), &out);
    Check(size > 0, "i2d_ECDSA_SIG");
    encoded.assign(out, out + size);
    OPENSSL_free(out);
  }
  PkeyCtxPtr ctx = SignatureContext(key.get(), hash, padding, false);
  int result = EVP_PKEY_verify(ctx.get(), encoded.data(), encoded.size(), digest.data(), digest.size());
  ERR_clear_error();
  // Zero means a mismatch and a negative value an error; both count as not verified.
  return result == 1;
}

// Builds a path from the certificate to one of `roots`, using `intermediates` only as links in
// between. An empty `host` skips the name check.
bool VerifyChain(const Bytes& certificateDer, const std::vector<Bytes>& roots, const std::vector<Bytes>& intermediates,
                 const std::string& host) {
  StorePtr store(X509_STORE_new());
  Check(store != nullptr, "X509_STORE_new");
  // The store keeps its own reference, so the temporary certificate may be destroyed right after
  // the call.
  for (const Bytes& der : roots) Check(X509_STORE_add_cert(store.get(), ParseDer(der).get()) == 1, "X509_STORE_add_cert");
  CertStackPtr untrusted(sk_X509_new_null());
  for (const Bytes& der : intermediates) {
    X509Ptr intermediate = ParseDer(der);
    Check(sk_X509_push(untrusted.get(), intermediate.get()) > 0, "sk_X509_push");
    // The stack now owns the certificate; keeping it here too would free it twice.
    intermediate.release();
  }
  X509Ptr cert = ParseDer(certificateDer);
  // Declared after the store, the stack and the certificate because it refers to them and so must
  // be destroyed first.
  StoreCtxPtr ctx(X509_STORE_CTX_new());
  Check(ctx && X509_STORE_CTX_init(ctx.get(), store.get(), cert.get(), untrusted.get()) == 1, "X509_STORE_CTX_init");
  if (!host.empty()) {
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
      ERR_clear_error();
      Check(X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1, "X509_VERIFY_PARAM_set1_host");
    }
  }
  int result = X509_verify_cert(ctx.get());
  ERR_clear_error();
  return result == 1;
}

}  // namespace testsupport
