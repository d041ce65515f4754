/*
 * Checks the value types that describe a certificate and its key: which members their constructors
 * insist on, how they print and when two of them are equal. Absent and empty are different
 * throughout: an absent required member is refused, while empty bytes or text are accepted. The
 * printed form may name a byte array but must not reveal its content. Equality goes by content,
 * including the order of the chain.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/clients/Models/Certificate.hpp"
#include "platform/Exception.hpp"

namespace {

using namespace Trevasko::CryptoProviders::BaseLibrary::Models;
using Bytes = std::vector<std::uint8_t>;

// Runs a constructor and turns the outcome into a string: "ok", or the name of the parameter
// refused as null. Other exceptions pass through and fail the test.
std::string NullParam(const std::function<void()>& make) {
  try {
    make();
    return "ok";
  } catch (const platform::ArgumentNullException& e) {
    // For Modulus the message must read "[NullGuard] Modulus is null. (Parameter 'Modulus')".
    EXPECT_EQ(e.Message(), "[NullGuard] " + e.ParamName() + " is null. (Parameter '" + e.ParamName() + "')");
    return e.ParamName();
  }
}

// With both RSA members absent the exponent is reported. With the exponent present but empty, the
// modulus is, so the checks run in parameter order and stop at the first null.
TEST(CertificateModelsTest, ConstructorsRefuseAbsentRequiredMembersInOrder) {
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[] { Certificate(CertificateType::X509, std::nullopt, KeyAlgorithmGroup::Rsa, 2048, std::nullopt, std::nullopt, std::nullopt); },
       "PublicKeyBytes"},
      {[] { Certificate(CertificateType::X509, Bytes{1}, KeyAlgorithmGroup::Rsa, 2048, Bytes{}, std::nullopt, std::nullopt); },
       "ok"},  // empty bytes pass
      {[] { RsaKeyInfo(std::nullopt, std::nullopt); }, "PublicExponent"},
      {[] { RsaKeyInfo(Bytes{}, std::nullopt); }, "Modulus"},
      {[] { RsaKeyInfo(Bytes{}, Bytes{}); }, "ok"},
      {[] { (void)EcdsaKeyInfo(std::nullopt); }, "CurveOid"},
      {[] { (void)EcdsaKeyInfo(std::string()); }, "ok"},
  };
  // The index is printed on failure, since the cases have no names.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(NullParam(cases[i].first), cases[i].second) << i;
}

TEST(CertificateModelsTest, TextFormsNeverShowBytes) {
  // Readable bytes, so a text form that printed them as characters would contain the word searched
  // for below.
  const Bytes secretish = {'S', 'E', 'C', 'R', 'E', 'T'};
  struct Case {
    Certificate certificate;
    std::string text;
  };
  // The three cases are: optional members absent, which leaves nothing after the equals sign;
  // every member present; and enum values outside the named ones, which print as their numbers.
  const std::vector<Case> cases = {
      {Certificate(CertificateType::X509, std::nullopt, KeyAlgorithmGroup::Rsa, 2048, secretish, std::nullopt, std::nullopt),
       "Certificate { Type = X509, CertificateBytes = , KeyAlgorithmGroup = Rsa, KeySizeInBits = 2048, PublicKeyBytes = "
       "System.Byte[], RsaKeyInfo = , EcdsaKeyInfo = , MldsaKeyInfo = , X509CertificateChainLeafToRootBytes =  }"},
      {Certificate(CertificateType::GpgKey, secretish, KeyAlgorithmGroup::Ecdsa, 384, secretish, RsaKeyInfo(secretish, secretish),
                   EcdsaKeyInfo(std::string("1.3.132.0.34")), MldsaKeyInfo(MldsaParameterSet::Mldsa65),
                   std::vector<Bytes>{secretish, secretish}),
       "Certificate { Type = GpgKey, CertificateBytes = System.Byte[], KeyAlgorithmGroup = Ecdsa, KeySizeInBits = 384, "
       "PublicKeyBytes = System.Byte[], RsaKeyInfo = RsaKeyInfo { PublicExponent = System.Byte[], Modulus = System.Byte[] }, "
       "EcdsaKeyInfo = EcdsaKeyInfo { CurveOid = 1.3.132.0.34 }, MldsaKeyInfo = MldsaKeyInfo { ParameterSet = Mldsa65 }, "
       "X509CertificateChainLeafToRootBytes = System.Collections.Generic.List`1[System.Byte[]] }"},
      {Certificate(static_cast<CertificateType>(4), std::nullopt, static_cast<KeyAlgorithmGroup>(9), -1, Bytes{}, std::nullopt,
                   std::nullopt, MldsaKeyInfo(static_cast<MldsaParameterSet>(5))),
       "Certificate { Type = 4, CertificateBytes = , KeyAlgorithmGroup = 9, KeySizeInBits = -1, PublicKeyBytes = System.Byte[], "
       "RsaKeyInfo = , EcdsaKeyInfo = , MldsaKeyInfo = MldsaKeyInfo { ParameterSet = 5 }, X509CertificateChainLeafToRootBytes =  }"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.certificate.ToString(), c.text);
    // Checked separately from the exact text, so an expected text that was changed to include the
    // bytes would still fail.
    EXPECT_EQ(c.certificate.ToString().find("SECRET"), std::string::npos);
  }
}

// The two equal certificates are built from separate vectors, so equality cannot rest on shared
// storage.
TEST(CertificateModelsTest, MembersAndValueEquality) {
  const Certificate a(CertificateType::X509, Bytes{1}, KeyAlgorithmGroup::Ecdsa, 256, Bytes{2}, std::nullopt,
                      EcdsaKeyInfo(std::string("1.2.840.10045.3.1.7")), std::nullopt, std::vector<Bytes>{{3}, {4}});
  EXPECT_EQ(a.KeyAlgorithmGroup(), KeyAlgorithmGroup::Ecdsa);
  EXPECT_EQ(a.KeySizeInBits(), 256);
  EXPECT_EQ(a.EcdsaKeyInfo()->CurveOid(), "1.2.840.10045.3.1.7");
  EXPECT_EQ(a.X509CertificateChainLeafToRootBytes()->front(), Bytes{3});
  EXPECT_FALSE(a.RsaKeyInfo());
  EXPECT_FALSE(a.MldsaKeyInfo());
  const Certificate same(CertificateType::X509, Bytes{1}, KeyAlgorithmGroup::Ecdsa, 256, Bytes{2}, std::nullopt,
                         EcdsaKeyInfo(std::string("1.2.840.10045.3.1.7")), std::nullopt, std::vector<Bytes>{{3}, {4}});
  EXPECT_EQ(a, same);
  // The chain has the same two entries in reverse order, and that alone makes the certificates
  // differ.
  const Certificate otherChain(CertificateType::X509, Bytes{1}, KeyAlgorithmGroup::Ecdsa, 256, Bytes{2}, std::nullopt,
                               EcdsaKeyInfo(std::string("1.2.840.10045.3.1.7")), std::nullopt, std::vector<Bytes>{{4}, {3}});
  EXPECT_NE(a, otherChain);
  // Exponent and modulus are swapped: each value is compared with its own counterpart.
  EXPECT_NE(RsaKeyInfo(Bytes{1}, Bytes{2}), RsaKeyInfo(Bytes{2}, Bytes{1}));
  EXPECT_EQ(MldsaKeyInfo(MldsaParameterSet::Mldsa87).ParameterSet(), MldsaParameterSet::Mldsa87);
  // Pins the underlying number, which the text form falls back to for values without a name.
  EXPECT_EQ(static_cast<int>(MldsaParameterSet::Mldsa87), 2);
}

}  // namespace
