/*
 * These tests check the order in which a certificate bundle is sent out as a chain from root to
 * leaf, and the choice of RSA options for a key spec and hash. The fixture issues its certificates
 * once and keeps them by name in a shared map. Bundle turns names into a certificate list, the
 * list goes through OrderFromRootToLeaf, and Names turns the result back into names, so the tables
 * can be written and compared as plain words. The RSA tests need no certificates and call
 * GetRsaOptionsOrNull directly.
 */
#include "plugin/Commands/GenerateSignature/FrontendSignatureGenerator.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "plugin/ErrorHandling/NotationException.hpp"
#include "tests/support/TestCa.hpp"

namespace {

namespace api = Trevasko::Application::Clients::ApiClient;
using Trevasko::CryptoProviders::Notation::Commands::HashAlgorithm;
using Trevasko::CryptoProviders::Notation::Commands::KeySpec;
using Trevasko::CryptoProviders::Notation::Commands::GenerateSignature::FrontendSignatureGenerator;
using Trevasko::CryptoProviders::Notation::ErrorHandling::ErrorCodes;
using Trevasko::CryptoProviders::Notation::ErrorHandling::NotationException;
using CertificateList = FrontendSignatureGenerator::X509CertificateList;

// Two unrelated authorities: each has a root, an intermediate under it, a TLS server certificate
// under the root, and a leaf under the intermediate.
class OrderFromRootToLeafTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite; the tests share these certificates and only read
  // them.
  static void SetUpTestSuite() {
    ca_ = new testsupport::TestCa("Order Test Root A");
    otherCa_ = new testsupport::TestCa("Order Test Root B");
    auto& c = *certificates_;
    c["rootA"] = ca_->Root().Parsed();
    c["interA"] = ca_->Intermediate().Parsed();
    c["serverA"] = ca_->Server().Parsed();
    c["leafA"] = ca_->IssueLeaf(testsupport::KeyType::EcP256, "Leaf A").Parsed();
    // A second leaf under the same intermediate, needed for the case where the path branches below
    // interA.
    c["leafA2"] = ca_->IssueLeaf(testsupport::KeyType::EcP256, "Leaf A2", nullptr, 1).Parsed();
    c["rootB"] = otherCa_->Root().Parsed();
    c["interB"] = otherCa_->Intermediate().Parsed();
    c["leafB"] = otherCa_->IssueLeaf(testsupport::KeyType::EcP256, "Leaf B").Parsed();
    // Belongs to neither authority and is its own root, so it can form a chain alone.
    c["selfSigned"] = testsupport::TestCa::SelfSigned(testsupport::KeyType::EcP256, "Alone").Parsed();
  }
  // The map is emptied but not deleted, because it is created during static initialization and not
  // in SetUpTestSuite. A repeated run in the same process can therefore fill it again.
  static void TearDownTestSuite() {
    delete ca_;
    delete otherCa_;
    certificates_->clear();
  }

  // The certificates by name, in the given order; a name is looked up anew each time, so the
  // same name twice gives two separately parsed objects of the same certificate.
  static CertificateList Bundle(const std::vector<std::string>& names) {
    CertificateList list;
    // A misspelt name makes at() throw std::out_of_range, so a typing error in a table cannot pass
    // as a missing certificate.
    for (const auto& name : names)
      list.push_back(platform::crypto::X509Certificate::FromDer(certificates_->at(name)->Der()));
    return list;
  }
  // Certificates are recognised by their DER bytes and not by pointer, since Bundle parses new
  // objects.
  static std::vector<std::string> Names(const CertificateList& list) {
    std::vector<std::string> names;
    for (const auto& certificate : list) {
      // A certificate that is not in the map stays in the list as "?", so it shows up as a
      // mismatch instead of vanishing.
      std::string name = "?";
      for (const auto& [key, known] : *certificates_)
        if (known->Der() == certificate->Der()) name = key;
      names.push_back(name);
    }
    return names;
  }

  static testsupport::TestCa* ca_;
  static testsupport::TestCa* otherCa_;
  static std::map<std::string, std::shared_ptr<const platform::crypto::X509Certificate>>* certificates_;
};

testsupport::TestCa* OrderFromRootToLeafTest::ca_ = nullptr;
testsupport::TestCa* OrderFromRootToLeafTest::otherCa_ = nullptr;
std::map<std::string, std::shared_ptr<const platform::crypto::X509Certificate>>* OrderFromRootToLeafTest::certificates_ =
    new std::map<std::string, std::shared_ptr<const platform::crypto::X509Certificate>>();

TEST_F(OrderFromRootToLeafTest, WalksFromTheFirstRootDownThePath) {
  struct Case {
    std::vector<std::string> bundle;
    std::vector<std::string> rootToLeaf;
  };
  // The walk does not go back to try another branch. With rootA, serverA, interA, leafA it starts
  // at rootA and takes serverA, the first certificate issued by it; nothing is issued by serverA,
  // so the result ends there and interA and leafA are left out. In the bundle that starts with
  // interA and rootB, rootB is the first root, which leads to interB and then leafB.
  const std::vector<Case> cases = {
      // Any bundle order gives the same path.
      {{"leafA", "interA", "rootA"}, {"rootA", "interA", "leafA"}},
      {{"interA", "leafA", "rootA"}, {"rootA", "interA", "leafA"}},
      {{"rootA", "interA", "leafA"}, {"rootA", "interA", "leafA"}},
      {{"rootA", "leafA", "interA"}, {"rootA", "interA", "leafA"}},
      {{"interA", "rootA", "leafA"}, {"rootA", "interA", "leafA"}},
      {{"leafA", "rootA", "interA"}, {"rootA", "interA", "leafA"}},
      // The root twice (and the intermediate twice) gives each once.
      {{"rootA", "leafA", "rootA", "interA", "interA"}, {"rootA", "interA", "leafA"}},
      // Two roots: the first in bundle order wins; what only the other root issued is dropped.
      {{"interA", "rootB", "leafA", "rootA", "interB", "leafB"}, {"rootB", "interB", "leafB"}},
      {{"rootA", "rootB", "interB", "interA", "leafA"}, {"rootA", "interA", "leafA"}},
      // An unrelated certificate is dropped.
      {{"leafB", "leafA", "interA", "rootA"}, {"rootA", "interA", "leafA"}},
      // A single self-signed certificate is a chain of one.
      {{"selfSigned"}, {"selfSigned"}},
      {{"leafA", "selfSigned"}, {"selfSigned"}},
      // Branches: the first certificate in bundle order under the current one is taken.
      {{"rootA", "serverA", "interA", "leafA"}, {"rootA", "serverA"}},
      {{"rootA", "interA", "leafA2", "leafA", "serverA"}, {"rootA", "interA", "leafA2"}},
  };
  for (const auto& c : cases) {
    // Adds the bundle to any failure message, as the comparison alone prints only the resulting
    // names.
    SCOPED_TRACE(::testing::PrintToString(c.bundle));
    EXPECT_EQ(Names(FrontendSignatureGenerator::OrderFromRootToLeaf(Bundle(c.bundle))), c.rootToLeaf);
  }
}

TEST_F(OrderFromRootToLeafTest, RefusesABundleWithoutASelfIssuedCertificate) {
  // The last bundle is empty and is expected to give the same refusal as one that merely lacks its
  // root.
  for (const std::vector<std::string>& bundle : std::vector<std::vector<std::string>>{{"leafA", "interA"}, {"leafA"}, {}}) {
    SCOPED_TRACE(::testing::PrintToString(bundle));
    try {
      FrontendSignatureGenerator::OrderFromRootToLeaf(Bundle(bundle));
      // ADD_FAILURE records the missing exception and lets the loop go on, where FAIL would leave
      // the test at the first such bundle.
      ADD_FAILURE() << "no failure";
    } catch (const NotationException& e) {
      EXPECT_EQ(e.Message(), "Notation doesn't support certificate chains without a root certificate.");
      EXPECT_EQ(e.ErrorCode(), ErrorCodes::ValidationError);
    }
  }
}

TEST(FrontendSignatureGeneratorTest, RsaOptionsOnlyForRsaKeySpecs) {
  using Name = api::SigningRequestsSignHashHashSigningDataRsaHashAlgorithm;
  struct Case {
    KeySpec keySpec;
    HashAlgorithm hash;
    std::optional<Name> hashAlgorithmName;  // none: no RSA options at all
  };
  // The RSA key size has no influence on the options; only the hash changes them. The unknown key
  // spec 42 is treated like an elliptic curve one and gives no options instead of an error.
  const std::vector<Case> cases = {
      {KeySpec::Rsa2048, HashAlgorithm::Sha256, Name::Sha256},
      {KeySpec::Rsa2048, HashAlgorithm::Sha384, Name::Sha384},
      {KeySpec::Rsa3072, HashAlgorithm::Sha512, Name::Sha512},
      {KeySpec::Rsa4096, HashAlgorithm::Sha256, Name::Sha256},
      {KeySpec::Ec256, HashAlgorithm::Sha256, std::nullopt},
      {KeySpec::Ec384, HashAlgorithm::Sha384, std::nullopt},
      {KeySpec::Ec521, HashAlgorithm::Sha512, std::nullopt},
      {static_cast<KeySpec>(42), HashAlgorithm::Sha256, std::nullopt},
      // Not an RSA key spec: the hash is not looked at.
      {KeySpec::Ec256, static_cast<HashAlgorithm>(9), std::nullopt},
  };
  for (const auto& c : cases) {
    // Enum values are shown as numbers, which also works for values without a name, such as 42.
    SCOPED_TRACE(std::to_string(static_cast<int>(c.keySpec)) + "/" + std::to_string(static_cast<int>(c.hash)));
    const auto options = FrontendSignatureGenerator::GetRsaOptionsOrNull(c.keySpec, c.hash);
    // Stops the test on a mismatch, so the checks below never read options that are absent.
    ASSERT_EQ(options.has_value(), c.hashAlgorithmName.has_value());
    if (!options) continue;
    EXPECT_EQ(options->PaddingMode, api::SigningRequestsSignHashHashSigningDataRsaPaddingMode::Pss);
    EXPECT_EQ(options->HashAlgorithmName, c.hashAlgorithmName);
    // The hash is passed on by name alone, so the OID has to stay unset.
    EXPECT_EQ(options->HashAlgorithmOid, std::nullopt);
  }
}

TEST(FrontendSignatureGeneratorTest, RsaKeySpecWithAnUnknownHashIsRefused) {
  try {
    // The value 7 is outside the named hashes and appears as a number in the message. It is
    // refused only because the key spec is RSA; the table above pairs hash 9 with Ec256 and gets
    // no error.
    FrontendSignatureGenerator::GetRsaOptionsOrNull(KeySpec::Rsa3072, static_cast<HashAlgorithm>(7));
    ADD_FAILURE() << "no failure";
  } catch (const NotationException& e) {
    EXPECT_EQ(e.Message(), "Notation doesn't support hash algorithm '7'.");
    EXPECT_EQ(e.ErrorCode(), ErrorCodes::ValidationError);
  }
}

}  // namespace
