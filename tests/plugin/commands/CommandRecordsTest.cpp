#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/Exception.hpp"
#include "platform/json/Json.hpp"
#include "plugin/Commands/DescribeKey/DescribeKeyCommandInputDto.hpp"
#include "plugin/Commands/DescribeKey/DescribeKeyCommandOutputDto.hpp"
#include "plugin/Commands/GenerateSignature/GenerateSignatureCommandInputDto.hpp"
#include "plugin/Commands/GenerateSignature/GenerateSignatureCommandOutputDto.hpp"
#include "plugin/Commands/GenerateSignature/SigningResult.hpp"

namespace {

namespace json = platform::json;
using namespace Trevasko::CryptoProviders::Notation::Commands;
using namespace Trevasko::CryptoProviders::Notation::Commands::DescribeKey;
using namespace Trevasko::CryptoProviders::Notation::Commands::GenerateSignature;

// "ok:<record text>", "json" (malformed-JSON failure), "null:<member>" or "none" (the null document).
template <class Mapping>
std::string ReadOutcome(const Mapping& mapping, const std::string& text) {
  try {
    auto record = mapping.Deserialize(text);
    return record ? "ok:" + record->ToString() : "none";
  } catch (const platform::JsonException&) {
    return "json";
  } catch (const platform::ArgumentNullException& e) {
    EXPECT_EQ(e.Message(), "[NullGuard] " + e.ParamName() + " is null. (Parameter '" + e.ParamName() + "')");
    return "null:" + e.ParamName();
  }
}

TEST(GenerateSignatureCommandInputDtoTest, ReadsByTheDocumentRules) {
  const std::string tail = ", PluginConfig = , KeySpec = ";
  struct Case {
    std::string text;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {R"({"contractVersion":"1.0","keyId":"p/s","payload":"YWJj"})",
       "ok:GenerateSignatureCommandInputDto { ContractVersion = 1.0, KeyId = p/s" + tail +
           "Rsa2048, HashAlgorithm = Sha256, Payload = YWJj }"},
      {R"({"contractVersion":"1.0","keyId":"p/s","keySpec":"EC-384","hashAlgorithm":"SHA-512","payload":""})",
       "ok:GenerateSignatureCommandInputDto { ContractVersion = 1.0, KeyId = p/s" + tail +
           "Ec384, HashAlgorithm = Sha512, Payload =  }"},
      // numbers and digit strings are values, without a range test; written forms are trimmed
      {R"({"contractVersion":"1.0","keyId":"k","keySpec":1,"hashAlgorithm":"2","payload":"x"})",
       "ok:GenerateSignatureCommandInputDto { ContractVersion = 1.0, KeyId = k" + tail +
           "Rsa3072, HashAlgorithm = Sha512, Payload = x }"},
      {R"({"contractVersion":"1.0","keyId":"k","keySpec":9,"hashAlgorithm":" SHA-384 ","payload":"x"})",
       "ok:GenerateSignatureCommandInputDto { ContractVersion = 1.0, KeyId = k" + tail +
           "9, HashAlgorithm = Sha384, Payload = x }"},
      {R"({"contractVersion":"1.0","keyId":"k","keySpec":"-3","payload":"x"})",
       "ok:GenerateSignatureCommandInputDto { ContractVersion = 1.0, KeyId = k" + tail +
           "-3, HashAlgorithm = Sha256, Payload = x }"},
      {R"({"contractVersion":"1.0","keyId":"k","keySpec":"rsa-3072","payload":"x"})", "json"},  // letter case
      {R"({"contractVersion":"1.0","keyId":"k","keySpec":"Rsa3072","payload":"x"})", "json"},   // member name
      {R"({"contractVersion":"1.0","keyId":"k","keySpec":null,"payload":"x"})", "json"},
      {R"({"contractVersion":"1.0","keyId":"k","hashAlgorithm":null,"payload":"x"})", "json"},
      {R"({"contractVersion":"1.0","keyId":"k","hashAlgorithm":"SHA-1","payload":"x"})", "json"},
      {R"({"contractVersion":"1.0","keyId":"k","keySpec":1.5,"payload":"x"})", "json"},
      {R"({"contractVersion":"1.0","keyId":"k","keySpec":true,"payload":"x"})", "json"},
      {R"({"contractVersion":"1.0","keyId":"k","payload":5})", "json"},
      {R"({"contractVersion":"1.0","keyId":["k"],"payload":"x"})", "json"},
      {R"({"contractVersion":"1.0","keyId":"k","pluginConfig":"x","payload":"x"})", "json"},
      {R"({"contractVersion":"1.0","keyId":"k","pluginConfig":{"a":1},"payload":"x"})", "json"},
      // required members in member order
      {R"({})", "null:ContractVersion"},
      {R"({"keyId":null,"payload":null})", "null:ContractVersion"},
      {R"({"contractVersion":"1.0","payload":"x"})", "null:KeyId"},
      {R"({"contractVersion":"1.0","keyId":null})", "null:KeyId"},
      {R"({"contractVersion":"1.0","keyId":"k"})", "null:Payload"},
      {R"({"contractVersion":"1.0","keyId":"k","payload":null})", "null:Payload"},
      {R"({"contractVersion":"1.0","keyId":"k","Payload":"x"})", "null:Payload"},  // names match exactly
      // unknown members skipped with their values, the last duplicate wins
      {R"({"contractVersion":"1.0","x":{"y":[1,{"z":null}]},"keyId":"a","keyId":"b","payload":"x","signature":1})",
       "ok:GenerateSignatureCommandInputDto { ContractVersion = 1.0, KeyId = b" + tail +
           "Rsa2048, HashAlgorithm = Sha256, Payload = x }"},
      {"null", "none"},
      {"[]", "json"},
      {R"({"contractVersion":"1.0","keyId":"k","payload":"x",})", "json"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadOutcome(kGenerateSignatureCommandInputJsonMetadata, c.text), c.outcome) << c.text;
}

TEST(GenerateSignatureCommandInputDtoTest, KeepsThePluginConfigEntries) {
  auto dto = kGenerateSignatureCommandInputJsonMetadata.Deserialize(
      R"({"contractVersion":"1.0","keyId":"k","payload":"x","pluginConfig":{"ApiUrl":"u","ApiToken":null,"ApiUrl":"v"}})");
  ASSERT_TRUE(dto && dto->PluginConfig());
  const PluginConfigEntries expected = {{"ApiUrl", "v"}, {"ApiToken", std::nullopt}};
  EXPECT_EQ(*dto->PluginConfig(), expected);
  // The text form never shows the entries: they may hold the API token.
  EXPECT_EQ(dto->ToString().find("ApiToken"), std::string::npos);
  EXPECT_NE(dto->ToString().find("PluginConfig = System.Collections.Generic.Dictionary"), std::string::npos);

  auto withoutConfig = kGenerateSignatureCommandInputJsonMetadata.Deserialize(
      R"({"contractVersion":"1.0","keyId":"k","payload":"x","pluginConfig":null})");
  EXPECT_FALSE(withoutConfig->PluginConfig());
}

TEST(DescribeKeyCommandInputDtoTest, ReadsByTheDocumentRules) {
  struct Case {
    std::string text;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {R"({"contractVersion":"1.0","keyId":"p/s"})",
       "ok:DescribeKeyCommandInputDto { ContractVersion = 1.0, KeyId = p/s, PluginConfig =  }"},
      {R"({"contractVersion":"1.0","keyId":"p/s","keySpec":"RSA-2048","pluginConfig":{}})",
       "ok:DescribeKeyCommandInputDto { ContractVersion = 1.0, KeyId = p/s, PluginConfig = "
       "System.Collections.Generic.Dictionary`2[System.String,System.String] }"},
      {R"({"contractVersion":"1.0","keyId":"k","keySpec":"not checked here"})",
       "ok:DescribeKeyCommandInputDto { ContractVersion = 1.0, KeyId = k, PluginConfig =  }"},
      {R"({"keyId":"k"})", "null:ContractVersion"},
      {R"({"contractVersion":"1.0"})", "null:KeyId"},
      {R"({"contractVersion":"1.0","keyId":null})", "null:KeyId"},
      {R"({"contractVersion":"1.0","KeyId":"k"})", "null:KeyId"},
      {R"({"contractVersion":1.0,"keyId":"k"})", "json"},
      {R"({"contractVersion":"1.0","keyId":"k","pluginConfig":[]})", "json"},
      {"null", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadOutcome(kDescribeKeyCommandInputJsonMetadata, c.text), c.outcome) << c.text;
}

TEST(ResponseDocumentsTest, AreWrittenIndentedAndEscapedByteForByte) {
  EXPECT_EQ(kDescribeKeyCommandOutputJsonMetadata.Serialize(DescribeKeyCommandOutputDto("project/policy", KeySpec::Rsa3072),
                                                            json::Layout::Indented),
            "{\n  \"keyId\": \"project/policy\",\n  \"keySpec\": \"RSA-3072\"\n}");
  EXPECT_EQ(kDescribeKeyCommandOutputJsonMetadata.Serialize(
                DescribeKeyCommandOutputDto("p\xC3\xB8/<a'b>\"&\\", KeySpec::Ec521), json::Layout::Indented),
            "{\n  \"keyId\": \"p\\u00F8/\\u003Ca\\u0027b\\u003E\\u0022\\u0026\\\\\",\n  \"keySpec\": \"EC-521\"\n}");
  EXPECT_EQ(kDescribeKeyCommandOutputJsonMetadata.Serialize(
                DescribeKeyCommandOutputDto("k", static_cast<KeySpec>(9)), json::Layout::Indented),
            "{\n  \"keyId\": \"k\",\n  \"keySpec\": 9\n}");

  EXPECT_EQ(kGenerateSignatureCommandOutputJsonMetadata.Serialize(
                GenerateSignatureCommandOutputDto("p/s", "c2ln+/==", SigningAlgorithm::EcdsaSha384,
                                                  std::vector<std::string>{"TUlJ", "TUlK"}),
                json::Layout::Indented),
            "{\n  \"keyId\": \"p/s\",\n  \"signature\": \"c2ln\\u002B/==\",\n  \"signingAlgorithm\": \"ECDSA-SHA-384\",\n"
            "  \"certificateChain\": [\n    \"TUlJ\",\n    \"TUlK\"\n  ]\n}");
  EXPECT_EQ(kGenerateSignatureCommandOutputJsonMetadata.Serialize(
                GenerateSignatureCommandOutputDto("p/s", "", SigningAlgorithm::RsaSsaPssSha256, std::vector<std::string>{}),
                json::Layout::Indented),
            "{\n  \"keyId\": \"p/s\",\n  \"signature\": \"\",\n  \"signingAlgorithm\": \"RSASSA-PSS-SHA-256\",\n"
            "  \"certificateChain\": []\n}");
}

TEST(EnumerationJsonTest, WrittenFormsOfTheContract) {
  const std::vector<std::pair<KeySpec, std::string>> keySpecs = {
      {KeySpec::Rsa2048, "RSA-2048"}, {KeySpec::Rsa3072, "RSA-3072"}, {KeySpec::Rsa4096, "RSA-4096"},
      {KeySpec::Ec256, "EC-256"},     {KeySpec::Ec384, "EC-384"},     {KeySpec::Ec521, "EC-521"}};
  for (const auto& [value, text] : keySpecs) {
    EXPECT_EQ(kKeySpecJson.Write(value).Text(), text);
    json::Value v = json::Value::String(text);
    EXPECT_EQ(kKeySpecJson.Read(&v, "$"), value);
  }
  const std::vector<std::pair<HashAlgorithm, std::string>> hashes = {
      {HashAlgorithm::Sha256, "SHA-256"}, {HashAlgorithm::Sha384, "SHA-384"}, {HashAlgorithm::Sha512, "SHA-512"}};
  for (const auto& [value, text] : hashes) {
    EXPECT_EQ(kHashAlgorithmJson.Write(value).Text(), text);
    json::Value v = json::Value::String(text);
    EXPECT_EQ(kHashAlgorithmJson.Read(&v, "$"), value);
  }
  const std::vector<std::pair<SigningAlgorithm, std::string>> algorithms = {
      {SigningAlgorithm::RsaSsaPssSha256, "RSASSA-PSS-SHA-256"}, {SigningAlgorithm::RsaSsaPssSha384, "RSASSA-PSS-SHA-384"},
      {SigningAlgorithm::RsaSsaPssSha512, "RSASSA-PSS-SHA-512"}, {SigningAlgorithm::EcdsaSha256, "ECDSA-SHA-256"},
      {SigningAlgorithm::EcdsaSha384, "ECDSA-SHA-384"},          {SigningAlgorithm::EcdsaSha512, "ECDSA-SHA-512"}};
  for (const auto& [value, text] : algorithms) {
    EXPECT_EQ(kSigningAlgorithmJson.Write(value).Text(), text);
    json::Value v = json::Value::String(text);
    EXPECT_EQ(kSigningAlgorithmJson.Read(&v, "$"), value);
  }
}

TEST(CommandRecordsTest, ConstructorsTestRequiredMembersInOrder) {
  auto paramOf = [](auto&& make) -> std::string {
    try {
      make();
      return "ok";
    } catch (const platform::ArgumentNullException& e) {
      return e.ParamName();
    }
  };
  using S = std::optional<std::string>;
  using L = std::optional<std::vector<std::string>>;
  using B = std::optional<std::vector<std::uint8_t>>;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {paramOf([] { DescribeKeyCommandInputDto(S{}, S{}, std::nullopt); }), "ContractVersion"},
      {paramOf([] { DescribeKeyCommandInputDto(S{"1.0"}, S{}, std::nullopt); }), "KeyId"},
      {paramOf([] { DescribeKeyCommandOutputDto(S{}, KeySpec::Rsa2048); }), "KeyId"},
      {paramOf([] { GenerateSignatureCommandInputDto(S{}, S{}, std::nullopt, KeySpec::Rsa2048, HashAlgorithm::Sha256, S{}); }),
       "ContractVersion"},
      {paramOf([] { GenerateSignatureCommandInputDto(S{"1.0"}, S{}, std::nullopt, KeySpec::Rsa2048, HashAlgorithm::Sha256, S{}); }),
       "KeyId"},
      {paramOf([] { GenerateSignatureCommandInputDto(S{"1.0"}, S{"k"}, std::nullopt, KeySpec::Rsa2048, HashAlgorithm::Sha256, S{}); }),
       "Payload"},
      {paramOf([] { GenerateSignatureCommandOutputDto(S{}, S{}, SigningAlgorithm::EcdsaSha256, L{}); }), "KeyId"},
      {paramOf([] { GenerateSignatureCommandOutputDto(S{"k"}, S{}, SigningAlgorithm::EcdsaSha256, L{}); }), "Signature"},
      {paramOf([] { GenerateSignatureCommandOutputDto(S{"k"}, S{"s"}, SigningAlgorithm::EcdsaSha256, L{}); }),
       "CertificateChain"},
      {paramOf([] { SigningResult(B{}, L{}); }), "SignatureBytes"},
      {paramOf([] { SigningResult(B{std::vector<std::uint8_t>{}}, L{}); }), "CertificateChain"},
      {paramOf([] { SigningResult(B{std::vector<std::uint8_t>{}}, L{std::vector<std::string>{}}); }), "ok"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].first, cases[i].second) << i;
}

TEST(CommandRecordsTest, TextFormsAndValueEquality) {
  EXPECT_EQ(DescribeKeyCommandOutputDto("p/s", KeySpec::Ec256).ToString(),
            "DescribeKeyCommandOutputDto { KeyId = p/s, KeySpec = Ec256 }");
  EXPECT_EQ(GenerateSignatureCommandOutputDto("p/s", "c2ln", SigningAlgorithm::RsaSsaPssSha512, std::vector<std::string>{"A"})
                .ToString(),
            "GenerateSignatureCommandOutputDto { KeyId = p/s, Signature = c2ln, SigningAlgorithm = RsaSsaPssSha512, "
            "CertificateChain = System.Collections.Generic.List`1[System.String] }");
  const SigningResult result(std::vector<std::uint8_t>{0x53, 0x45}, std::vector<std::string>{"A"});
  EXPECT_EQ(result.ToString(),
            "SigningResult { SignatureBytes = System.Byte[], CertificateChain = System.Collections.Generic.List`1[System.String] }");
  EXPECT_EQ(result, SigningResult(std::vector<std::uint8_t>{0x53, 0x45}, std::vector<std::string>{"A"}));
  EXPECT_NE(result, SigningResult(std::vector<std::uint8_t>{0x53}, std::vector<std::string>{"A"}));
  EXPECT_NE(DescribeKeyCommandOutputDto("k", KeySpec::Ec256), DescribeKeyCommandOutputDto("k", KeySpec::Ec384));
}

}  // namespace
