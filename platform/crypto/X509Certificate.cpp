#include "platform/crypto/X509Certificate.hpp"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>

#include "platform/Exception.hpp"
#include "platform/text/Hex.hpp"

namespace platform::crypto {
namespace {

struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct Pkcs7Free {
  void operator()(PKCS7* p) const { PKCS7_free(p); }
};
struct OpenSslFree {
  void operator()(unsigned char* p) const { OPENSSL_free(p); }
};

std::string NameText(const X509_NAME* name) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253) < 0)
    throw CryptographicException("Cannot render the distinguished name of the certificate.");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// The content octets of the DER INTEGER, so that the text keeps leading zero bytes and the sign.
std::string SerialText(const ASN1_INTEGER* serial) {
  unsigned char* encoded = nullptr;
  int size = i2d_ASN1_INTEGER(serial, &encoded);
  std::unique_ptr<unsigned char, OpenSslFree> owner(encoded);
  if (size <= 0) throw CryptographicException("Cannot read the serial number of the certificate.");
  const unsigned char* p = encoded;
  long length = 0;
  int tag = 0, cls = 0;
  if (ASN1_get_object(&p, &length, &tag, &cls, size) & 0x80)
    throw CryptographicException("Cannot read the serial number of the certificate.");
  return text::HexText(p, static_cast<std::size_t>(length));
}

Bytes Encode(X509* cert) {
  unsigned char* encoded = nullptr;
  int size = i2d_X509(cert, &encoded);
  std::unique_ptr<unsigned char, OpenSslFree> owner(encoded);
  if (size <= 0) throw CryptographicException("Cannot encode the certificate.");
  return Bytes(encoded, encoded + size);
}

// One element of BER (DER included): where its content begins and ends, where it ends (after
// the end-of-contents marker of an element of indefinite length), and whether its identifier and
// length are in DER's form: a tag number in the long form only above 30 and without a leading
// zero group, a definite length in its shortest form.
struct Element {
  unsigned char tag = 0;  // the first identifier byte
  std::size_t content = 0;
  std::size_t contentEnd = 0;
  std::size_t end = 0;
  bool derHeader = true;
};

constexpr int kMaxNesting = 32;

std::optional<Element> ReadElement(const Bytes& data, std::size_t pos, std::size_t limit, int depth);

// The end of the content of an element of indefinite length: where its end-of-contents marker is.
std::optional<std::size_t> IndefiniteEnd(const Bytes& data, std::size_t pos, std::size_t limit, int depth) {
  while (pos + 2 <= limit) {
    if (data[pos] == 0 && data[pos + 1] == 0) return pos;
    const auto child = ReadElement(data, pos, limit, depth + 1);
    if (!child) return std::nullopt;
    pos = child->end;
  }
  return std::nullopt;
}

// Reads the identifier and length at `pos`, ending no later than `limit`; none when they are
// malformed. Every byte is looked at once per level, so the walk is linear in the size.
std::optional<Element> ReadElement(const Bytes& data, std::size_t pos, std::size_t limit, int depth) {
  if (depth > kMaxNesting || pos >= limit) return std::nullopt;
  Element element;
  element.tag = data[pos++];
  if ((element.tag & 0x1F) == 0x1F) {
    const std::size_t tagStart = pos;
    do {
      if (pos >= limit) return std::nullopt;
    } while (data[pos++] & 0x80);
    const std::size_t groups = pos - tagStart;
    element.derHeader = data[tagStart] != 0x80 && groups <= 4 && (groups > 1 || data[tagStart] >= 31);
  }
  if (pos >= limit) return std::nullopt;
  const unsigned char first = data[pos++];
  if (first == 0x80) {
    if (!(element.tag & 0x20)) return std::nullopt;  // only a constructed element may be indefinite
    element.derHeader = false;
    element.content = pos;
    const auto end = IndefiniteEnd(data, pos, limit, depth);
    if (!end) return std::nullopt;
    element.contentEnd = *end;
    element.end = *end + 2;
    return element;
  }
  std::size_t length = first;
  if (first & 0x80) {
    const std::size_t bytes = first & 0x7F;
    if (bytes > sizeof(std::size_t) - 1 || limit - pos < bytes) return std::nullopt;
    if (data[pos] == 0) element.derHeader = false;
    length = 0;
    for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | data[pos++];
    if (length < 0x80) element.derHeader = false;
  }
  if (limit - pos < length) return std::nullopt;
  element.content = pos;
  element.contentEnd = element.end = pos + length;
  return element;
}

// Whether the ASN.1 values from `pos` to `limit` are in DER as far as their framing goes: every
// identifier and length in DER's form (Element), and no string type in the constructed form that
// only BER allows. Values nested deeper than any certificate nests count as not DER (the
// certificate parser decides about them).
bool HasDerFraming(const Bytes& data, std::size_t pos, std::size_t limit, int depth = 0) {
  while (pos < limit) {
    const auto element = ReadElement(data, pos, limit, depth);
    if (!element || !element->derHeader) return false;
    const bool constructed = element->tag & 0x20;
    const unsigned char universalTag = element->tag & 0xDF;
    // BIT STRING, OCTET STRING, UTF8String, and NumericString to BMPString (the times included).
    const bool stringType = (element->tag & 0xC0) == 0 && (universalTag == 0x03 || universalTag == 0x04 ||
                                                           universalTag == 0x0C || (universalTag >= 0x12 && universalTag <= 0x1E));
    if (constructed && stringType) return false;
    if (constructed && !HasDerFraming(data, element->content, element->contentEnd, depth + 1)) return false;
    pos = element->end;
  }
  return true;
}

// The pass phrase of a PEM block with the headers of an encrypted one: there is none, so such a
// block reads as no certificate. OpenSSL's own default would ask for one on the terminal and wait.
int NoPassPhrase(char*, int, int, void*) { return -1; }

void CheckSize(const Bytes& der, const char* what) {
  if (der.empty()) throw CryptographicException(std::string("The ") + what + " is empty.");
  if (der.size() > static_cast<std::size_t>(LONG_MAX))
    throw CryptographicException(std::string("The ") + what + " is too large.");
}

}  // namespace

std::shared_ptr<const X509Certificate> X509Certificate::FromDer(const Bytes& der) {
  CheckSize(der, "certificate data");
  const unsigned char* p = der.data();
  std::unique_ptr<X509, X509Free> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) throw CryptographicException("The data is not a DER-encoded X.509 certificate.");
  if (p != der.data() + der.size())
    throw CryptographicException("The certificate data has trailing bytes after the certificate.");

  std::shared_ptr<X509Certificate> result(new X509Certificate());
  if (HasDerFraming(der, 0, der.size())) {
    result->der_ = der;
  } else {
    // OpenSSL keeps the encoding of the signed part as it was read; marking it changed makes
    // the certificate's encoding DER throughout.
    if (i2d_re_X509_tbs(cert.get(), nullptr) <= 0) throw CryptographicException("Cannot encode the certificate.");
    result->der_ = Encode(cert.get());
  }
  const Bytes& encoded = result->der_;
  result->subject_ = NameText(X509_get_subject_name(cert.get()));
  result->issuer_ = NameText(X509_get_issuer_name(cert.get()));
  result->serial_ = SerialText(X509_get0_serialNumber(cert.get()));

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  if (EVP_Digest(encoded.data(), encoded.size(), digest, &digestSize, EVP_sha1(), nullptr) != 1)
    throw CryptographicException("Cannot compute the SHA-1 fingerprint of the certificate.");
  result->thumbprint_ = text::HexText(digest, digestSize);

  unsigned char* spki = nullptr;
  int spkiSize = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &spki);
  std::unique_ptr<unsigned char, OpenSslFree> spkiOwner(spki);
  if (spkiSize <= 0) throw CryptographicException("Cannot read the public key of the certificate.");
  result->publicKey_.assign(spki, spki + spkiSize);

  // Null for a key algorithm that OpenSSL does not know: such a key has no size here.
  if (const EVP_PKEY* key = X509_get0_pubkey(cert.get())) {
    const std::size_t bytes = static_cast<std::size_t>(std::max(EVP_PKEY_get_bits(key), 0) + 7) / 8;
    if (EVP_PKEY_is_a(key, "RSA") || EVP_PKEY_is_a(key, "RSA-PSS")) {
      result->rawSignatureSize_ = bytes;
      result->publicKeyName_ = "RSA " + std::to_string(EVP_PKEY_get_bits(key)) + "-bit";
    } else if (EVP_PKEY_is_a(key, "EC")) {
      result->rawSignatureSize_ = 2 * bytes;
      std::string curve = std::to_string(EVP_PKEY_get_bits(key)) + "-bit";
      char group[80] = {};
      std::size_t length = 0;
      if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) == 1) {
        const char* nist = EC_curve_nid2nist(OBJ_sn2nid(group));
        curve = nist ? nist : group;
      }
      result->publicKeyName_ = "EC " + curve;
    }
  }
  return result;
}

std::shared_ptr<const X509Certificate> X509Certificate::FromEncoded(const Bytes& data) {
  CheckSize(data, "certificate data");
  if (data.front() == 0x30) return FromDer(data);  // a SEQUENCE: binary

  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(data.data(), static_cast<int>(std::min<std::size_t>(data.size(), INT_MAX))));
  if (!bio) throw CryptographicException("Cannot read the certificate data.");
  // The next block of a certificate label (`label` and the labels OpenSSL reads as it), if any.
  auto readBlock = [&](const char* label) -> std::optional<Bytes> {
    unsigned char* block = nullptr;
    long length = 0;
    char* name = nullptr;
    const int ok = PEM_bytes_read_bio(&block, &length, &name, label, bio.get(), NoPassPhrase, nullptr);
    std::unique_ptr<unsigned char, OpenSslFree> blockOwner(block);
    OPENSSL_free(name);
    ERR_clear_error();
    if (ok != 1 || length <= 0) return std::nullopt;
    return Bytes(block, block + length);
  };
  const std::optional<Bytes> der = data.size() <= INT_MAX ? readBlock(PEM_STRING_X509) : std::nullopt;
  if (!der) throw CryptographicException("The data is not an X.509 certificate in DER, BER or PEM form.");
  // Any further certificate counts, also one with trust settings ("TRUSTED CERTIFICATE"), which
  // OpenSSL reads under that label together with the plain ones.
  if (readBlock(PEM_STRING_X509_TRUSTED)) throw CryptographicException("The PEM text holds more than one certificate.");
  return FromDer(*der);
}

X509Certificate::~X509Certificate() = default;

namespace {

// The number of certificates in the certificates field of a PKCS #7 SignedData bundle, read from
// the encoding alone; none when the bytes do not have that shape (the parser then decides).
std::optional<std::size_t> CountPkcs7Certificates(const Bytes& der) {
  const auto contentInfo = ReadElement(der, 0, der.size(), 0);
  if (!contentInfo || contentInfo->tag != 0x30) return std::nullopt;
  const auto type = ReadElement(der, contentInfo->content, contentInfo->contentEnd, 1);
  if (!type || type->tag != 0x06) return std::nullopt;
  const auto explicitContent = ReadElement(der, type->end, contentInfo->contentEnd, 1);
  if (!explicitContent || explicitContent->tag != 0xA0) return std::nullopt;
  const auto signedData = ReadElement(der, explicitContent->content, explicitContent->contentEnd, 2);
  if (!signedData || signedData->tag != 0x30) return std::nullopt;
  const std::size_t limit = signedData->contentEnd;
  std::size_t pos = signedData->content;
  // version, digestAlgorithms, contentInfo, then [0] certificates when there are any.
  for (int field = 0; field < 4; ++field) {
    const auto element = ReadElement(der, pos, limit, 3);
    if (!element) return std::nullopt;
    if (field == 3) {
      if (element->tag != 0xA0) return std::size_t{0};
      std::size_t count = 0;
      const std::size_t certificatesLimit = element->contentEnd;
      for (std::size_t at = element->content; at < certificatesLimit; ++count) {
        const auto certificate = ReadElement(der, at, certificatesLimit, 4);
        if (!certificate) return std::nullopt;
        at = certificate->end;
      }
      return count;
    }
    pos = element->end;
  }
  return std::nullopt;
}

[[noreturn]] void ThrowTooManyCertificates() {
  throw CryptographicException("The PKCS #7 bundle holds more than " + std::to_string(kMaxChainCertificates) +
                               " certificates, more than any certificate chain.");
}

}  // namespace

std::vector<std::shared_ptr<const X509Certificate>> ReadPkcs7Certificates(const Bytes& der) {
  CheckSize(der, "PKCS #7 data");
  if (const auto count = CountPkcs7Certificates(der); count && *count > kMaxChainCertificates) ThrowTooManyCertificates();
  const unsigned char* p = der.data();
  std::unique_ptr<PKCS7, Pkcs7Free> p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  if (!p7) throw CryptographicException("The data is not a DER-encoded PKCS #7 structure.");
  if (p != der.data() + der.size())
    throw CryptographicException("The PKCS #7 data has trailing bytes after the structure.");
  if (!PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr)
    throw CryptographicException("The PKCS #7 structure is not of the SignedData type.");

  std::vector<std::shared_ptr<const X509Certificate>> certificates;
  STACK_OF(X509)* stack = p7->d.sign->cert;
  int count = stack ? sk_X509_num(stack) : 0;
  if (static_cast<std::size_t>(count) > kMaxChainCertificates) ThrowTooManyCertificates();
  certificates.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) certificates.push_back(X509Certificate::FromDer(Encode(sk_X509_value(stack, i))));
  return certificates;
}

}  // namespace platform::crypto
