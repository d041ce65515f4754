/*
 * Pins the JSON form of the hash and message signing models in both directions. Requests are built
 * in memory, written through the metadata class and compared with the exact text, so member order,
 * explicit nulls and enumeration names all count. Results take the opposite path: a JSON body is
 * decoded and then either inspected or expected to throw JsonException. The tests are mostly
 * tables of independent cases, and the case name or body is added to a failure message to show
 * which row broke.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Exception.hpp"
#include "service_api/CryptoProviderFrontendClientJsonMetadata.hpp"
#include "service_api/SigningRequestsSignHashApiModel.hpp"

namespace Trevasko::Application::Clients::ApiClient {
namespace {

using Metadata = CryptoProviderFrontendClientJsonMetadata;

// The signing data as its constructor leaves it: the members are null except the algorithm, which
// starts as Rsa. The text is one nested object without the closing brace of the request around it.
const std::string kEmptyHashSigningData =
    R"({"hash":null,"signatureAlgorithm":"Rsa","rsaOptions":null,"ecdsaOptions":null,"mldsaOptions":null,"metadata":null})";

TEST(SigningRequestsSignHashApiModelJson, RequestIsWrittenWithEveryMemberInOrder) {
  struct Case {
    // Printed when the comparison fails, since the rows share one assertion.
    std::string name;
    // Changes a freshly constructed model; an empty function leaves it as constructed.
    std::function<void(SigningRequestsSignHashApiModel&)> adjust;
    std::string expected;
  };
  // Stops right after the colon of hashSigningData, so a case appends the nested object and one
  // more closing brace. Cases that set a member before that point can't use it and spell out the
  // whole text.
  const std::string nullHeader =
      R"({"description":null,"projectSlug":null,"signingPolicySlug":null,"signingPolicyId":null,)"
      R"("artifactConfigurationSlug":null,"artifactConfigurationId":null,"hashSigningData":)";
  // The 32-byte case works out as follows: 30 bytes give 40 characters, and the last two bytes
  // give three more and one "=". With all bits set, the 6-bit groups are 63, written "/", except
  // the last one, which has four data bits and two zero bits, 111100 = 60, written "8". That makes
  // 42 slashes, "8" and "=".
  const std::vector<Case> cases = {
      {"straight from the constructor", nullptr, nullHeader + kEmptyHashSigningData + "}"},
      {"RSA options with Pss and Sha256",
       [](auto& m) {
         // The initializers follow the declaration order of the struct: padding mode, hash OID,
         // hash name. The nullopt in the middle therefore appears as "hashAlgorithmOid":null and
         // isn't left out.
         m.HashSigningData->RsaOptions = SigningRequestsSignHashHashSigningDataRsaOptionsApiModel{
             SigningRequestsSignHashHashSigningDataRsaPaddingMode::Pss, std::nullopt,
             SigningRequestsSignHashHashSigningDataRsaHashAlgorithm::Sha256};
       },
       nullHeader +
           R"({"hash":null,"signatureAlgorithm":"Rsa","rsaOptions":{"paddingMode":"Pss","hashAlgorithmOid":null,)"
           R"("hashAlgorithmName":"Sha256"},"ecdsaOptions":null,"mldsaOptions":null,"metadata":null}})"},
      {"a 32-byte hash is 44 Base64 characters with one fill character",
       [](auto& m) { m.HashSigningData->Hash = ByteArray(32, 0xFF); },
       nullHeader + R"({"hash":"//////////////////////////////////////////8=","signatureAlgorithm":"Rsa",)"
                    R"("rsaOptions":null,"ecdsaOptions":null,"mldsaOptions":null,"metadata":null}})"},
      {"an empty hash is an empty string",
       [](auto& m) { m.HashSigningData->Hash = ByteArray{}; },
       nullHeader + R"({"hash":"","signatureAlgorithm":"Rsa","rsaOptions":null,"ecdsaOptions":null,)"
                    R"("mldsaOptions":null,"metadata":null}})"},
      {"every other option and enumeration by its member name",
       [](auto& m) {
         // Parsed from upper-case digits but expected in lower case, so the writer's own form is
         // tested and not an echo of the input.
         m.SigningPolicyId = platform::Guid::Parse("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");
         m.HashSigningData->SignatureAlgorithm = SigningRequestsSignHashHashSigningDataSignatureAlgorithm::HashMldsa;
         m.HashSigningData->EcdsaOptions = SigningRequestsSignHashHashSigningDataEcdsaOptionsApiModel{
             SigningRequestsSignHashHashSigningDataEcdsaSignatureFormat::Asn1};
         // The OID and the hash name are independent members; both are set here and both are
         // written.
         m.HashSigningData->MldsaOptions = SigningRequestsSignHashHashSigningDataMldsaOptionsApiModel{
             "2.16.840.1.101.3.4.2.3", SigningRequestsSignHashHashSigningDataMldsaHashAlgorithm::Sha512};
       },
       R"({"description":null,"projectSlug":null,"signingPolicySlug":null,)"
       R"("signingPolicyId":"0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9","artifactConfigurationSlug":null,)"
       R"("artifactConfigurationId":null,"hashSigningData":{"hash":null,"signatureAlgorithm":"HashMldsa",)"
       R"("rsaOptions":null,"ecdsaOptions":{"signatureFormat":"Asn1"},)"
       R"("mldsaOptions":{"preHashAlgorithmOid":"2.16.840.1.101.3.4.2.3","preHashAlgorithmName":"Sha512"},)"
       R"("metadata":null}})"},
      {"metadata with a source process",
       [](auto& m) {
         SigningRequestsSignMetadataSourceProcessApiModel process;
         // commandLine is never assigned, so the expected text has it as null between the two
         // members that are set.
         process.OperatingSystem = SigningRequestsSignMetadataSourceProcessOperatingSystemApiModel{"", "6.1", "X64"};
         process.User = "builder";
         m.HashSigningData->Metadata = SigningRequestsSignMetadataApiModel{process};
       },
       nullHeader + R"({"hash":null,"signatureAlgorithm":"Rsa","rsaOptions":null,"ecdsaOptions":null,)"
                    R"("mldsaOptions":null,"metadata":{"sourceProcess":{"operatingSystem":{"type":"",)"
                    R"("version":"6.1","architecture":"X64"},"commandLine":null,"user":"builder"}}}})"},
      {"slugs beyond the declared limits are written unchanged",
       [](auto& m) {
         // Writing does no validation: 101 characters and a blank pass through as they are.
         // Resetting the signing data also shows that a missing nested object is written as null,
         // not as an empty object.
         m.ProjectSlug = std::string(101, 'p');
         m.SigningPolicySlug = "with blank";
         m.HashSigningData.reset();
       },
       R"({"description":null,"projectSlug":")" + std::string(101, 'p') +
           R"(","signingPolicySlug":"with blank","signingPolicyId":null,"artifactConfigurationSlug":null,)"
           R"("artifactConfigurationId":null,"hashSigningData":null})"},
  };
  for (const auto& c : cases) {
    // A new model for each case keeps one case's changes out of the next.
    SigningRequestsSignHashApiModel model;
    // Calling an empty std::function would throw bad_function_call, hence the test first.
    if (c.adjust) c.adjust(model);
    // The qualified name picks the metadata class's writing function, not the model type of the
    // same name used two lines above.
    EXPECT_EQ(Metadata::SigningRequestsSignHashApiModel(model), c.expected) << c.name;
  }
}

TEST(SigningRequestsSignHashApiModelJson, ResultIsDecodedByTheReadingRules) {
  const std::string id = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
  struct Case {
    std::string name;
    std::string body;
    // Takes the result by reference after the loop has checked that there is one.
    std::function<void(SigningRequestsSignHashResultApiModel&)> expect;  // null: the decode fails
  };
  const std::vector<Case> cases = {
      {"the empty object keeps the constructor's nested objects", "{}",
       [](auto& r) {
         // A member missing from the body leaves the constructor's value, here the zero GUID. An
         // explicit null for the same member is an error, as a later case shows.
         EXPECT_EQ(r.SigningRequestId, platform::Guid());
         // A failed ASSERT returns from this lambda only, which is enough to protect the
         // dereferences below; the loop then goes on with the next case.
         ASSERT_TRUE(r.HashSigningData && r.HashSigningResult);
         EXPECT_FALSE(r.HashSigningData->Hash);
         EXPECT_FALSE(r.HashSigningResult->Signature);
         EXPECT_FALSE(r.WebLink);
       }},
      {"a complete result",
       R"({"signingRequestId":")" + id +
           R"(","hashSigningData":{"hash":"AQI="},"hashSigningResult":{"signature":"AwQF"},"webLink":"https://x/1"})",
       [&](auto& r) {
         EXPECT_EQ(r.SigningRequestId.ToString(), id);
         // "AQI=" holds the 16 bits 00000001 00000010, so it decodes to the bytes 1 and 2. "AwQF"
         // has no fill character and gives three bytes.
         EXPECT_EQ(r.HashSigningData->Hash, (ByteArray{1, 2}));
         EXPECT_EQ(r.HashSigningResult->Signature, (ByteArray{3, 4, 5}));
         EXPECT_EQ(r.WebLink, "https://x/1");
       }},
      {"an extra member and a misspelt id are skipped",
       R"({"SigningRequestId":")" + id + R"(","extra":[1,{"a":null}]})",
       [](auto& r) { EXPECT_EQ(r.SigningRequestId, platform::Guid()); }},
      {"hashSigningResult null leaves no signature", R"({"hashSigningResult":null})",
       [](auto& r) { EXPECT_FALSE(r.HashSigningResult); }},
      {"signingRequestId null fails", R"({"signingRequestId":null})", nullptr},
      {"a GUID without hyphens fails", R"({"signingRequestId":"3f2504e04f8941d39a0c0305e82c3301"})", nullptr},
      {"a signature that is not Base64 fails", R"({"hashSigningResult":{"signature":"A"}})", nullptr},
      {"a number for a text fails", R"({"webLink":5})", nullptr},
      {"an object for bytes fails", R"({"hashSigningData":{"hash":{}}})", nullptr},
      {"a trailing comma fails", R"({"webLink":"x",})", nullptr},
  };
  for (const auto& c : cases) {
    if (!c.expect) {
      // The whole body is rejected, even when just one nested member is wrong; no partly filled
      // result comes back.
      EXPECT_THROW(Metadata::Deserialize<SigningRequestsSignHashResultApiModel>(c.body), platform::JsonException)
          << c.name;
      continue;
    }
    auto result = Metadata::Deserialize<SigningRequestsSignHashResultApiModel>(c.body);
    // Deserialize can return nothing without throwing, so the result is checked before it is
    // dereferenced. Unlike a failed ASSERT inside a case's function, this one ends the whole test.
    ASSERT_TRUE(result) << c.name;
    c.expect(*result);
  }
}

// Names of enumeration values ignore letter case, although names of JSON members don't. Numbers
// are accepted only as JSON numbers: 1 is Pss, while "1" in quotes is looked up as a name and
// fails.
TEST(SigningRequestsSignHashApiModelJson, EnumerationsReadNamesInAnyCaseAndNumbers) {
  using Rsa = SigningRequestsSignHashHashSigningDataRsaOptionsApiModel;
  struct Case {
    std::string body;
    std::optional<Rsa> expected;  // none: the read fails
  };
  using Padding = SigningRequestsSignHashHashSigningDataRsaPaddingMode;
  using Hash = SigningRequestsSignHashHashSigningDataRsaHashAlgorithm;
  // Null is judged by the member's type: hashAlgorithmName is optional and becomes empty, but
  // paddingMode has no empty state and throws. A missing paddingMode isn't an error and stays
  // Pkcs1.
  const std::vector<Case> cases = {
      {R"({"paddingMode":"pss","hashAlgorithmName":"SHA384"})", Rsa{Padding::Pss, std::nullopt, Hash::Sha384}},
      {R"({"paddingMode":1,"hashAlgorithmName":0})", Rsa{Padding::Pss, std::nullopt, Hash::Sha1}},
      {R"({"hashAlgorithmName":null})", Rsa{Padding::Pkcs1, std::nullopt, std::nullopt}},
      {R"({"paddingMode":null})", std::nullopt},
      {R"({"paddingMode":"Oaep"})", std::nullopt},
      {R"({"paddingMode":"1"})", std::nullopt},
  };
  for (const auto& c : cases) {
    if (!c.expected) {
      EXPECT_THROW(Metadata::Deserialize<Rsa>(c.body), platform::JsonException) << c.body;
      continue;
    }
    // The expected value is present here, so an empty result would fail the comparison as well.
    EXPECT_EQ(Metadata::Deserialize<Rsa>(c.body), c.expected) << c.body;
  }
}

TEST(SigningRequestsSignHashApiModelJson, MessageSigningModelsFollowTheSameRules) {
  SigningRequestsSignMessageApiModel request;
  // The constructor has already created SigningData, so it can be dereferenced at once. The byte
  // 0x61 splits into 011000 and 010000, that is 24 and 16, written "YQ" and filled up to "YQ==".
  request.SigningData->Message = ByteArray{0x61};
  EXPECT_EQ(Metadata::Serialize(request),
            R"({"description":null,"projectSlug":null,"signingPolicySlug":null,"signingPolicyId":null,)"
            R"("artifactConfigurationSlug":null,"artifactConfigurationId":null,)"
            R"("signingData":{"message":"YQ==","signatureAlgorithm":"PureMldsa","metadata":null}})");
  // Only signingResult is in the body, so a signingData object after the read can only come from
  // the constructor.
  auto result = Metadata::Deserialize<SigningRequestsSignMessageResultApiModel>(R"({"signingResult":{"signature":"YQ=="}})");
  ASSERT_TRUE(result && result->SigningData && result->SigningResult);
  EXPECT_EQ(result->SigningResult->Signature, ByteArray{0x61});
  // Writing the decoded result shows the defaults that the body didn't mention: the zero GUID, a
  // signingData with a null message and a null webLink.
  EXPECT_EQ(Metadata::Serialize(*result),
            R"({"signingRequestId":"00000000-0000-0000-0000-000000000000","signingData":{"message":null},)"
            R"("signingResult":{"signature":"YQ=="},"webLink":null})");
}

}  // namespace
}  // namespace Trevasko::Application::Clients::ApiClient
