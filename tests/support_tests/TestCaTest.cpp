#include "tests/support/TestCa.hpp"

#include <gtest/gtest.h>

#include "platform/crypto/X509Certificate.hpp"
#include "tests/support/TempDir.hpp"

namespace {

using testsupport::Bytes;
using testsupport::HashAlgorithm;
using testsupport::KeyType;

TEST(TestCaTest, CertificatesVerifyWithOpenSsl) {
  testsupport::TestCa ca;
  testsupport::TestCa other("Unrelated Test CA");
  auto leaf = ca.IssueLeaf(KeyType::EcP256);
  auto direct = ca.IssueLeaf(KeyType::EcP256, "Direct", &ca.Root());
  const Bytes& root = ca.Root().der;
  const Bytes& mid = ca.Intermediate().der;
  struct Case {
    const char* name;
    const Bytes& cert;
    std::vector<Bytes> roots, intermediates;
    std::string host;
    bool ok;
  };
  const Case cases[] = {
      {"server for 127.0.0.1", ca.Server().der, {root}, {}, "127.0.0.1", true},
      {"server for localhost", ca.Server().der, {root}, {}, "localhost", true},
      {"server for another host", ca.Server().der, {root}, {}, "example.org", false},
      {"server for another address", ca.Server().der, {root}, {}, "127.0.0.2", false},
      {"server of the unrelated CA", other.Server().der, {root}, {}, "127.0.0.1", false},
      {"unrelated server with its own root", other.Server().der, {other.Root().der}, {}, "127.0.0.1", true},
      {"leaf through the intermediate", leaf.der, {root}, {mid}, "", true},
      {"leaf without the intermediate", leaf.der, {root}, {}, "", false},
      {"leaf issued by the root", direct.der, {root}, {}, "", true},
      {"root itself", root, {root}, {}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testsupport::VerifyChain(c.cert, c.roots, c.intermediates, c.host), c.ok);
  }
}

TEST(TestCaTest, FilesAreReadableByOpenSsl) {
  testsupport::TestCa ca;
  testsupport::TempDir dir;
  auto bundle = ca.WriteCaBundle(dir / "ca.pem");
  auto files = ca.WriteServerFiles(dir.Path());
  EXPECT_EQ(dir.Read("ca.pem"), ca.Root().Pem());
  EXPECT_EQ(testsupport::ReadFile(files.certificate), ca.Server().Pem());
  EXPECT_NE(testsupport::ReadFile(files.privateKey).find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
  std::string command = "openssl verify -CAfile " + bundle.string() + " " + files.certificate.string() +
                        " >/dev/null && openssl pkey -in " + files.privateKey.string() + " -noout";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(TestCaTest, Pkcs7RoundTripKeepsTheChosenOrder) {
  testsupport::TestCa ca;
  auto leaf = ca.IssueLeaf(KeyType::Rsa2048);
  std::vector<Bytes> order = {ca.Intermediate().der, leaf.der, ca.Root().der, leaf.der};
  auto certs = platform::crypto::ReadPkcs7Certificates(testsupport::MakePkcs7Bundle(order));
  ASSERT_EQ(certs.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(certs[i]->Der(), order[i]) << i;
}

TEST(TestCaTest, SignaturesRoundTripForEveryKeyType) {
  testsupport::TestCa ca;
  const Bytes payload = {'p', 'a', 'y', 'l', 'o', 'a', 'd'};
  const Bytes otherPayload = {'o', 't', 'h', 'e', 'r'};
  const struct {
    KeyType type;
    HashAlgorithm hash;
    std::size_t signatureSize;
  } cases[] = {
      {KeyType::Rsa2048, HashAlgorithm::Sha256, 256}, {KeyType::Rsa3072, HashAlgorithm::Sha384, 384},
      {KeyType::Rsa4096, HashAlgorithm::Sha512, 512}, {KeyType::EcP256, HashAlgorithm::Sha256, 64},
      {KeyType::EcP384, HashAlgorithm::Sha384, 96},   {KeyType::EcP521, HashAlgorithm::Sha512, 132},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testsupport::ToString(c.type));
    auto leaf = ca.IssueLeaf(c.type);
    auto otherLeaf = ca.IssueLeaf(c.type, "Other key", nullptr, 1);
    Bytes digest = testsupport::Hash(c.hash, payload);
    ASSERT_EQ(digest.size(), testsupport::HashSize(c.hash));
    Bytes signature = testsupport::SignDigest(leaf.key, digest, c.hash);
    EXPECT_EQ(signature.size(), c.signatureSize);
    EXPECT_TRUE(testsupport::VerifyPayload(leaf.der, payload, signature, c.hash));
    EXPECT_FALSE(testsupport::VerifyPayload(leaf.der, otherPayload, signature, c.hash));
    EXPECT_FALSE(testsupport::VerifyPayload(otherLeaf.der, payload, signature, c.hash));
    Bytes tampered = signature;
    tampered[tampered.size() / 2] ^= 0x01;
    EXPECT_FALSE(testsupport::VerifyPayload(leaf.der, payload, tampered, c.hash));
    EXPECT_FALSE(testsupport::VerifyPayload(leaf.der, payload, Bytes(signature.begin(), signature.end() - 1), c.hash));
    if (testsupport::IsRsa(c.type)) {
      Bytes pkcs1 = testsupport::SignDigest(leaf.key, digest, c.hash, testsupport::RsaPadding::Pkcs1);
      EXPECT_FALSE(testsupport::VerifyPayload(leaf.der, payload, pkcs1, c.hash));
      EXPECT_TRUE(testsupport::VerifyPayload(leaf.der, payload, pkcs1, c.hash, testsupport::RsaPadding::Pkcs1));
    }
  }
}

TEST(TestCaTest, CachedKeysAreStablePerTypeAndSlot) {
  using testsupport::PrivateKey;
  EXPECT_EQ(PrivateKey::Cached(KeyType::EcP384).PublicKeyDer(), PrivateKey::Cached(KeyType::EcP384).PublicKeyDer());
  EXPECT_NE(PrivateKey::Cached(KeyType::EcP384, 0).PublicKeyDer(), PrivateKey::Cached(KeyType::EcP384, 1).PublicKeyDer());
  EXPECT_NE(PrivateKey::Generate(KeyType::EcP384).PublicKeyDer(), PrivateKey::Generate(KeyType::EcP384).PublicKeyDer());
}

}  // namespace
