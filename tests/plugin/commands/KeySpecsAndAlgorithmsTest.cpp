#include <gtest/gtest.h>


#include <optional>
#include <string>
#include <vector>

#include "platform/Base64.hpp"
#include "platform/Exception.hpp"
#include "plugin/Commands/GenerateSignature/GenerateSignatureCommand.hpp"
#include "plugin/Commands/KeySpecFactory.hpp"
#include "plugin/ErrorHandling/NotationException.hpp"
#include "plugin/Utilities/HashUtility.hpp"

namespace {

using Trevasko::Application::Clients::ApiClient::KeyAlgorithmGroup;
using Trevasko::CryptoProviders::Notation::Commands::HashAlgorithm;
using Trevasko::CryptoProviders::Notation::Commands::KeySpec;
using Trevasko::CryptoProviders::Notation::Commands::KeySpecFactory;
using Trevasko::CryptoProviders::Notation::Commands::SigningAlgorithm;
using Trevasko::CryptoProviders::Notation::Commands::GenerateSignature::GenerateSignatureCommand;
using Trevasko::CryptoProviders::Notation::ErrorHandling::ErrorCodes;
using Trevasko::CryptoProviders::Notation::ErrorHandling::NotationException;
using Trevasko::CryptoProviders::Notation::Utilities::HashUtility;

// "ok:<value>" or "refused:<message>" (a VALIDATION_ERROR NotationException without inner failure).
template <class F>
std::string Outcome(F&& f) {
  try {
    return "ok:" + std::to_string(static_cast<int>(f()));
  } catch (const NotationException& e) {
    if (e.ErrorCode() != ErrorCodes::ValidationError || e.InnerException()) return "wrong failure: " + e.Message();
    return "refused:" + e.Message();
  }
}

TEST(KeySpecFactoryTest, MapsGroupSizeAndCurve) {
  struct Case {
    KeyAlgorithmGroup group;
    int size;
    std::optional<std::string> curve;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {KeyAlgorithmGroup::Rsa, 2048, std::nullopt, "ok:0"},
      {KeyAlgorithmGroup::Rsa, 3072, std::nullopt, "ok:1"},
      {KeyAlgorithmGroup::Rsa, 4096, std::nullopt, "ok:2"},
      {KeyAlgorithmGroup::Rsa, 2048, "1.3.132.0.34", "ok:0"},  // the curve plays no part for RSA
      {KeyAlgorithmGroup::Rsa, 1024, std::nullopt, "refused:Notation doesn't support RSA key size '1024'."},
      {KeyAlgorithmGroup::Rsa, -1, std::nullopt, "refused:Notation doesn't support RSA key size '-1'."},
      {KeyAlgorithmGroup::Ecdsa, 256, "1.2.840.10045.3.1.7", "ok:3"},
      {KeyAlgorithmGroup::Ecdsa, 384, "1.3.132.0.34", "ok:4"},
      {KeyAlgorithmGroup::Ecdsa, 521, "1.3.132.0.35", "ok:5"},
      {KeyAlgorithmGroup::Ecdsa, 256, std::nullopt, "refused:Notation doesn't support EC key size '256' with curve ''."},
      {KeyAlgorithmGroup::Ecdsa, 384, "1.2.840.10045.3.1.7",
       "refused:Notation doesn't support EC key size '384' with curve '1.2.840.10045.3.1.7'."},
      {KeyAlgorithmGroup::Ecdsa, 256, " 1.2.840.10045.3.1.7",  // compared exactly, nothing trimmed
       "refused:Notation doesn't support EC key size '256' with curve ' 1.2.840.10045.3.1.7'."},
      {KeyAlgorithmGroup::Ecdsa, 256, "", "refused:Notation doesn't support EC key size '256' with curve ''."},
      {KeyAlgorithmGroup::Mldsa, 2048, std::nullopt, "refused:Notation doesn't support ML-DSA yet."},
      {KeyAlgorithmGroup::Mldsa, 256, "1.2.840.10045.3.1.7", "refused:Notation doesn't support ML-DSA yet."},
      {static_cast<KeyAlgorithmGroup>(7), 2048, std::nullopt, "refused:Notation doesn't support key type '7'."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome([&] { return KeySpecFactory::Create(c.group, c.size, c.curve); }), c.outcome)
        << static_cast<int>(c.group) << " " << c.size << " " << c.curve.value_or("<absent>");
  }
}

TEST(GetSigningAlgorithmTest, TheHashAloneDecidesWithinTheKeyFamily) {
  struct Case {
    int keySpec;
    int hash;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {0, 0, "ok:0"}, {0, 1, "ok:1"}, {0, 2, "ok:2"},  // RSA-2048 with SHA-512 reports RSASSA-PSS-SHA-512
      {1, 0, "ok:0"}, {2, 1, "ok:1"}, {2, 2, "ok:2"},
      {3, 0, "ok:3"}, {4, 2, "ok:5"}, {5, 0, "ok:3"}, {5, 1, "ok:4"},
      {9, 9, "refused:Notation doesn't support key spec '9'."},  // the key spec is tested first
      {-1, 0, "refused:Notation doesn't support key spec '-1'."},
      {6, 0, "refused:Notation doesn't support key spec '6'."},
      {0, 3, "refused:Notation doesn't support hash algorithm '3'."},
      {4, -2, "refused:Notation doesn't support hash algorithm '-2'."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome([&] {
                return GenerateSignatureCommand::GetSigningAlgorithm(static_cast<KeySpec>(c.keySpec),
                                                                     static_cast<HashAlgorithm>(c.hash));
              }),
              c.outcome)
        << c.keySpec << " " << c.hash;
  }
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST(HashUtilityTest, DigestsOfTheDecodedPayload) {
  struct Case {
    std::string payload;
    HashAlgorithm hash;
    std::string hex;
  };
  const std::vector<Case> cases = {
      {"", HashAlgorithm::Sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"YWJj", HashAlgorithm::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"YWJj", HashAlgorithm::Sha384,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {"YWJj", HashAlgorithm::Sha512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       "454d4423643ce80e2a9ac94fa54ca49f"},
      {"", HashAlgorithm::Sha512,
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f"
       "63b931bd47417a81a538327af927da3e"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Hex(HashUtility::ComputeHash(c.payload, c.hash)), c.hex) << c.payload;
}

TEST(HashUtilityTest, DecodesBeforeTheAlgorithmIsTested) {
  struct Case {
    std::optional<std::string> payload;
    int hash;
    std::string outcome;  // "format", "null:<param>", "refused:<message>"
  };
  const std::vector<Case> cases = {
      {"YWJ", 0, "format"},         // three characters
      {"YWJ", 9, "format"},         // malformed text wins over the unknown algorithm
      {"YW=j", 0, "format"},        // padding in the middle
      {"YWJj\n", 0, "format"},      // no white space
      {"YWJj", 3, "refused:Notation doesn't support hash algorithm '3'."},
      {"", -1, "refused:Notation doesn't support hash algorithm '-1'."},
      {std::nullopt, 9, "null:payload"},
  };
  for (const auto& c : cases) {
    std::string outcome;
    try {
      HashUtility::ComputeHash(c.payload, static_cast<HashAlgorithm>(c.hash));
      outcome = "ok";
    } catch (const platform::FormatException& e) {
      outcome = e.Message() == platform::kBase64FormatMessage ? "format" : "format:" + e.Message();
    } catch (const platform::ArgumentNullException& e) {
      outcome = "null:" + e.ParamName();
      EXPECT_EQ(e.Message(), "[NullGuard] payload is null. (Parameter 'payload')");
    } catch (const NotationException& e) {
      outcome = "refused:" + e.Message();
      EXPECT_EQ(e.ErrorCode(), ErrorCodes::ValidationError);
    }
    EXPECT_EQ(outcome, c.outcome) << c.payload.value_or("<absent>") << " " << c.hash;
  }
}

}  // namespace
