#include "platform/crypto/X509Certificate.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ui.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "platform/Exception.hpp"
#include "tests/support/TestCa.hpp"

namespace {

using platform::crypto::Bytes;
using platform::crypto::ReadPkcs7Certificates;
using platform::crypto::X509Certificate;

Bytes FromBase64(const std::string& text) {
  Bytes out(text.size());
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Made with the openssl command line: a self-signed P-256 root "C=US, O=Example, Inc.,
// CN=Fixed Root+Test" with serial 0xC0FFEE, a version 1 leaf "CN=Fixed Leaf" with serial 1 issued
// by it, and `openssl crl2pkcs7 -nocrl -certfile leaf -certfile root -outform DER`.
const Bytes kRoot = FromBase64(
    "MIIBxjCCAWugAwIBAgIEAMD/7jAKBggqhkjOPQQDAjA/MQswCQYDVQQGEwJVUzEWMBQGA1UECgwNRXhhbXBsZSwgSW5jLjEYMBYGA1UEAwwPRml4"
    "ZWQgUm9vdCtUZXN0MCAXDTI2MTIyMTIyMDYxOVoYDzIxMjYxMTI3MjIwNjE5WjA/MQswCQYDVQQGEwJVUzEWMBQGA1UECgwNRXhhbXBsZSwgSW5j"
    "LjEYMBYGA1UEAwwPRml4ZWQgUm9vdCtUZXN0MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEvks8lbmIsZsbOYdWhVfUT2+VaKLmQdYyGfmlIJ5w"
    "WjPEi5q9KPnrzIISHXKEBR9MaU4Hx9yQXFGXQYFT5kdAeaNTMFEwHQYDVR0OBBYEFPSl8Ggltjr/WWAmd4lfHssvVuxOMB8GA1UdIwQYMBaAFPSl"
    "8Ggltjr/WWAmd4lfHssvVuxOMA8GA1UdEwEB/wQFMAMBAf8wCgYIKoZIzj0EAwIDSQAwRgIhAN9GFV3GGWwVlwvZLAZYxwOCr2EOB4nhq+TtwFuM"
    "fCxpAiEAgIa4ATf9l55m04VPqrhEYRaeu7aC27St41fqI+TD3Kg=");
const Bytes kLeaf = FromBase64(
    "MIIBPTCB5AIBATAKBggqhkjOPQQDAjA/MQswCQYDVQQGEwJVUzEWMBQGA1UECgwNRXhhbXBsZSwgSW5jLjEYMBYGA1UEAwwPRml4ZWQgUm9vdCtU"
    "ZXN0MCAXDTI2MTIyMTIyMDYyNVoYDzIxMjYxMTI3MjIwNjI1WjAVMRMwEQYDVQQDDApGaXhlZCBMZWFmMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcD"
    "QgAEdwKVQXPwouPSPyV+LQFhrWVK3x/uEZ+zgCqUHJ3qKKRAzfRqq32zh8ng1IYRLShDvxTohMPkFK6YUe0Vn5HXFDAKBggqhkjOPQQDAgNIADBF"
    "AiEAsLwfP8uWQN9gpQJWJKAPB+U1b+kUpjFr/WavMxArH0ECIEdUc6fCtA8AGDV0r9mCfXg/BYvkzxxNqdFdTouNlFgP");
const Bytes kLeafThenRootBundle = Concat(
    Concat(FromBase64("MIIDNgYJKoZIhvcNAQcCoIIDJzCCAyMCAQExADALBgkqhkiG9w0BBwGgggML"), kLeaf),
    Concat(kRoot, FromBase64("MQA=")));

std::string Pem(const Bytes& der) {
  std::string base64(4 * ((der.size() + 2) / 3) + 1, '\0');
  base64.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), der.data(),
                                                         static_cast<int>(der.size()))));
  std::string text = "-----BEGIN CERTIFICATE-----\n";
  for (std::size_t i = 0; i < base64.size(); i += 64) text += base64.substr(i, 64) + "\n";
  return text + "-----END CERTIFICATE-----\n";
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The PEM text with the label "CERTIFICATE" replaced.
std::string Relabel(std::string pem, const std::string& label) {
  for (const char* line : {"-----BEGIN ", "-----END "}) {
    const std::size_t at = pem.find(line) + std::string(line).size();
    pem.replace(at, std::string("CERTIFICATE").size(), label);
  }
  return pem;
}

// kRoot with the length of the value at `offset` (in its two-byte long form) written in three
// bytes, and every enclosing length (at the offsets `outer`, also two-byte) one greater.
Bytes WithLongerLength(std::size_t offset, std::vector<std::size_t> outer) {
  Bytes out = kRoot;
  for (std::size_t at : outer) {
    const unsigned length = (out[at + 2] << 8 | out[at + 3]) + 1;
    out[at + 2] = static_cast<std::uint8_t>(length >> 8);
    out[at + 3] = static_cast<std::uint8_t>(length & 0xFF);
  }
  out[offset + 1] = 0x83;
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(offset) + 2, 0x00);
  return out;
}

// Every encoding of one certificate reads as that certificate, and its Der() is DER.
TEST(X509CertificateTest, AnyEncodingOfOneCertificateGivesItsDer) {
  ASSERT_EQ(kRoot[0], 0x30);
  ASSERT_EQ(kRoot[1], 0x82);
  ASSERT_EQ(kRoot[4], 0x30);
  ASSERT_EQ(kRoot[5], 0x82);
  Bytes indefinite = {0x30, 0x80};
  indefinite.insert(indefinite.end(), kRoot.begin() + 4, kRoot.end());
  indefinite.insert(indefinite.end(), {0x00, 0x00});
  struct Case {
    const char* name;
    Bytes data;
  };
  const std::vector<Case> cases = {
      {"DER", kRoot},
      {"BER: a long length where a shorter one fits", WithLongerLength(0, {})},
      {"BER: the same in the signed part", WithLongerLength(4, {0})},
      {"BER: an indefinite length", indefinite},
      {"PEM", Text(Pem(kRoot))},
      {"PEM with text around it and CR LF", Text("Subject: the root\r\n" + Pem(kRoot) + "\r\nend\r\n")},
      {"PEM of BER", Text(Pem(WithLongerLength(4, {0})))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto certificate = X509Certificate::FromEncoded(c.data);
    EXPECT_EQ(certificate->Der(), kRoot);
    EXPECT_EQ(certificate->Thumbprint(), "34AF12B0C984A4FFCB9AF0D03D63777A900F7992");
  }
  EXPECT_EQ(X509Certificate::FromDer(WithLongerLength(4, {0}))->Der(), kRoot);
}

TEST(X509CertificateTest, OnlyOneCertificateIsAnEncodingOfOne) {
  struct Case {
    const char* name;
    Bytes data;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"two PEM certificates", Text(Pem(kRoot) + Pem(kLeaf)), "The PEM text holds more than one certificate."},
      {"a PEM certificate and one in the old label", Text(Pem(kRoot) + Relabel(Pem(kLeaf), "X509 CERTIFICATE")),
       "The PEM text holds more than one certificate."},
      {"a PEM certificate and one with trust settings", Text(Pem(kRoot) + Relabel(Pem(kLeaf), "TRUSTED CERTIFICATE")),
       "The PEM text holds more than one certificate."},
      {"PEM of something else", Text("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"),
       "The data is not an X.509 certificate in DER, BER or PEM form."},
      {"PEM that is cut off", Text(Pem(kRoot).substr(0, 100)), "The data is not an X.509 certificate in DER, BER or PEM form."},
      {"text", Text("certificate"), "The data is not an X.509 certificate in DER, BER or PEM form."},
      {"DER followed by more", Concat(kRoot, kLeaf), "The certificate data has trailing bytes after the certificate."},
      {"a bundle", kLeafThenRootBundle, "The data is not a DER-encoded X.509 certificate."},
      {"empty", {}, "The certificate data is empty."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      X509Certificate::FromEncoded(c.data);
      ADD_FAILURE() << "read";
    } catch (const platform::CryptographicException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// A certificate block with the headers of an encrypted PEM asks nobody for a pass phrase: the
// plugin may run on a terminal, where OpenSSL's default would ask there and wait for an answer.
TEST(X509CertificateTest, AnEncryptedPemBlockAsksForNoPassPhrase) {
  static bool asked = false;
  UI_METHOD* answering = UI_create_method("answering");
  ASSERT_NE(answering, nullptr);
  UI_method_set_reader(answering, [](UI* ui, UI_STRING* prompt) {
    asked = true;
    return UI_set_result(ui, prompt, "secret") == 0 ? 1 : 0;
  });
  const UI_METHOD* previous = UI_get_default_method();
  UI_set_default_method(answering);
  std::string pem = Pem(kRoot);
  pem.insert(pem.find('\n') + 1, "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\n");
  try {
    X509Certificate::FromEncoded(Text(pem));
    ADD_FAILURE() << "read";
  } catch (const platform::CryptographicException& e) {
    EXPECT_EQ(e.Message(), "The data is not an X.509 certificate in DER, BER or PEM form.");
  }
  UI_set_default_method(previous);
  UI_destroy_method(answering);
  EXPECT_FALSE(asked);
}

TEST(X509CertificateTest, ReadsTheFieldsOpenSslPrints) {
  struct Case {
    const char* name;
    const Bytes& der;
    std::string subject, issuer, serial, thumbprint;
  };
  const Case cases[] = {
      {"self-signed root with escaped characters", kRoot, "CN=Fixed Root\\+Test,O=Example\\, Inc.,C=US",
       "CN=Fixed Root\\+Test,O=Example\\, Inc.,C=US", "00C0FFEE", "34AF12B0C984A4FFCB9AF0D03D63777A900F7992"},
      {"version 1 leaf", kLeaf, "CN=Fixed Leaf", "CN=Fixed Root\\+Test,O=Example\\, Inc.,C=US", "01",
       "F2E5A4DCDF1C61917662025464638CECC97EF0AC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cert = X509Certificate::FromDer(c.der);
    EXPECT_EQ(cert->Der(), c.der);
    EXPECT_EQ(cert->Subject(), c.subject);
    EXPECT_EQ(cert->Issuer(), c.issuer);
    EXPECT_EQ(cert->SerialNumber(), c.serial);
    EXPECT_EQ(cert->Thumbprint(), c.thumbprint);
  }
}

TEST(X509CertificateTest, RefusesWhatIsNoSingleCertificate) {
  Bytes truncated(kRoot.begin(), kRoot.end() - 1);
  Bytes corrupted = kRoot;
  corrupted[1] ^= 0x01;  // length of the outer sequence
  std::string pem = testsupport::Certificate{kRoot, testsupport::PrivateKey::Cached(testsupport::KeyType::EcP256)}.Pem();
  const std::pair<const char*, Bytes> cases[] = {
      {"empty", {}},
      {"one byte", {0x30}},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
      {"truncated", truncated},
      {"corrupted length", corrupted},
      {"trailing byte", Concat(kRoot, {0x00})},
      {"two certificates", Concat(kRoot, kLeaf)},
      {"PEM instead of DER", Bytes(pem.begin(), pem.end())},
      {"PKCS #7 bundle", kLeafThenRootBundle},
  };
  for (const auto& [name, der] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(X509Certificate::FromDer(der), platform::CryptographicException);
  }
}

TEST(X509CertificateTest, NamesAndKeysOfGeneratedCertificates) {
  testsupport::TestCa ca;
  auto root = ca.Root().Parsed();
  auto intermediate = ca.Intermediate().Parsed();
  auto leaf = ca.IssueLeaf(testsupport::KeyType::EcP256, "Signer, Test").Parsed();
  EXPECT_EQ(root->Subject(), root->Issuer());
  EXPECT_EQ(root->Subject(), "CN=Trevasko Test Root CA,O=Trevasko Tests,ST=Washington,C=US");
  EXPECT_EQ(intermediate->Issuer(), root->Subject());
  EXPECT_EQ(leaf->Issuer(), intermediate->Subject());
  EXPECT_EQ(leaf->Subject(), "CN=Signer\\, Test,O=Trevasko Tests,ST=Washington,C=US");
  EXPECT_NE(leaf->Thumbprint(), root->Thumbprint());
  EXPECT_EQ(leaf->PublicKeyDer(), testsupport::PrivateKey::Cached(testsupport::KeyType::EcP256).PublicKeyDer());
  EXPECT_TRUE(*leaf == *X509Certificate::FromDer(leaf->Der()));
  EXPECT_FALSE(*leaf == *root);
}

// A self-signed Ed25519 certificate: a key of a kind that has no raw signature size here.
Bytes Ed25519Certificate() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Edwards"), -1, -1, 0);
  X509_set_issuer_name(cert, X509_get_subject_name(cert));
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, nullptr);
  unsigned char* der = nullptr;
  const int size = i2d_X509(cert, &der);
  Bytes bytes(der, der + size);
  OPENSSL_free(der);
  X509_free(cert);
  EVP_PKEY_free(key);
  return bytes;
}

TEST(X509CertificateTest, TheRawSignatureSizeOfTheKey) {
  testsupport::TestCa ca;
  struct Case {
    testsupport::KeyType type;
    std::size_t size;
    std::string name;
  };
  const std::vector<Case> cases = {
      {testsupport::KeyType::Rsa2048, 256, "RSA 2048-bit"}, {testsupport::KeyType::Rsa3072, 384, "RSA 3072-bit"},
      {testsupport::KeyType::Rsa4096, 512, "RSA 4096-bit"}, {testsupport::KeyType::EcP256, 64, "EC P-256"},
      {testsupport::KeyType::EcP384, 96, "EC P-384"},       {testsupport::KeyType::EcP521, 132, "EC P-521"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto leaf = ca.IssueLeaf(c.type).Parsed();
    EXPECT_EQ(leaf->RawSignatureSize(), c.size);
    EXPECT_EQ(leaf->PublicKeyName(), c.name);
  }
  const auto edwards = X509Certificate::FromDer(Ed25519Certificate());
  EXPECT_EQ(edwards->RawSignatureSize(), std::nullopt);
  EXPECT_EQ(edwards->PublicKeyName(), "");
}

std::vector<std::string> Subjects(const std::vector<std::shared_ptr<const X509Certificate>>& certs) {
  std::vector<std::string> subjects;
  for (const auto& c : certs) subjects.push_back(c->Subject());
  return subjects;
}

TEST(Pkcs7CertificatesTest, KeepsBundleOrderAndDuplicates) {
  testsupport::TestCa ca;
  const Bytes& root = ca.Root().der;
  const Bytes& mid = ca.Intermediate().der;
  const Bytes leaf = ca.IssueLeaf(testsupport::KeyType::EcP256, "Leaf").der;
  const std::vector<std::pair<const char*, std::vector<Bytes>>> cases = {
      {"none", {}},
      {"one", {root}},
      {"leaf to root", {leaf, mid, root}},
      {"root to leaf", {root, mid, leaf}},
      {"mixed", {mid, root, leaf}},
      {"duplicates", {root, leaf, root, root}},
  };
  for (const auto& [name, ders] : cases) {
    SCOPED_TRACE(name);
    auto certs = ReadPkcs7Certificates(testsupport::MakePkcs7Bundle(ders));
    ASSERT_EQ(certs.size(), ders.size());
    for (std::size_t i = 0; i < ders.size(); ++i) EXPECT_EQ(certs[i]->Der(), ders[i]) << i;
  }
}

TEST(Pkcs7CertificatesTest, ReadsTheBundleOfTheOpenSslCommandLine) {
  auto certs = ReadPkcs7Certificates(kLeafThenRootBundle);
  EXPECT_EQ(Subjects(certs), (std::vector<std::string>{"CN=Fixed Leaf", "CN=Fixed Root\\+Test,O=Example\\, Inc.,C=US"}));
  EXPECT_EQ(testsupport::MakePkcs7Bundle({kLeaf, kRoot}), kLeafThenRootBundle);
}

TEST(Pkcs7CertificatesTest, RefusesWhatIsNoSignedDataBundle) {
  Bytes truncated(kLeafThenRootBundle.begin(), kLeafThenRootBundle.end() - 3);
  // ContentInfo of type "data" carrying an empty octet string.
  const Bytes dataContent = {0x30, 0x11, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07,
                             0x01, 0xA0, 0x04, 0x04, 0x02, 0x41, 0x42};
  const std::pair<const char*, Bytes> cases[] = {
      {"empty", {}},
      {"text", {'n', 'o', 'p', 'e'}},
      {"a certificate", kRoot},
      {"truncated", truncated},
      {"trailing byte", Concat(kLeafThenRootBundle, {0x00})},
      {"data instead of signed data", dataContent},
  };
  for (const auto& [name, der] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(ReadPkcs7Certificates(der), platform::CryptographicException);
  }
}

// A bundle holds at most 500 certificates; more are refused from the encoding alone, in DER and in
// BER of indefinite lengths alike, before any certificate is parsed.
TEST(Pkcs7CertificatesTest, RefusesMoreThanFiveHundredCertificates) {
  const auto indefinite = [](const Bytes& certificate, std::size_t count) {
    Bytes der{0x30, 0x80, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02, 0xA0, 0x80,
              0x30, 0x80, 0x02, 0x01, 0x01, 0x31, 0x00, 0x30, 0x0B, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
              0xF7, 0x0D, 0x01, 0x07, 0x01, 0xA0, 0x80};
    for (std::size_t i = 0; i < count; ++i) der.insert(der.end(), certificate.begin(), certificate.end());
    for (const std::uint8_t byte : {0x00, 0x00, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}) der.push_back(byte);
    return der;
  };
  for (const bool ber : {false, true}) {
    SCOPED_TRACE(ber ? "BER, indefinite lengths" : "DER");
    const auto bundle = [&](std::size_t count) {
      return ber ? indefinite(kRoot, count) : testsupport::MakePkcs7Bundle(std::vector<Bytes>(count, kRoot));
    };
    EXPECT_EQ(ReadPkcs7Certificates(bundle(500)).size(), 500u);
    try {
      ReadPkcs7Certificates(bundle(501));
      ADD_FAILURE() << "501 certificates accepted";
    } catch (const platform::CryptographicException& e) {
      EXPECT_EQ(e.Message(), "The PKCS #7 bundle holds more than 500 certificates, more than any certificate chain.");
    }
  }
}

}  // namespace
