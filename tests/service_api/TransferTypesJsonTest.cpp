/*
 * Pins how signing policy lists, problem details and two service enumerations are turned into text
 * and back. Policy bodies are decoded and compared member by member, a table covers which values a
 * member accepts, and written output is compared as exact text. Problem details get separate
 * treatment because members they don't know are kept, whereas policies drop them. Failures are
 * expected as JsonException, so another exception type makes a test fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Exception.hpp"
#include "platform/json/Json.hpp"
#include "service_api/CryptoProviderFrontendClientJsonMetadata.hpp"
#include "service_api/IncludeGpgKeys.hpp"
#include "service_api/KeyAlgorithmGroup.hpp"

namespace {

namespace json = platform::json;
using namespace Trevasko::Application::Clients::ApiClient;
using Metadata = CryptoProviderFrontendClientJsonMetadata;

TEST(SigningPoliciesJsonTest, ReadsALookupResponse) {
  // The two entries differ on purpose: the first gives certificateType by name and ecParameters as
  // null, the second gives the type as a number and leaves several members out. The nested "extra"
  // object has to be skipped as a whole for the second entry to be read correctly.
  auto policies = Metadata::Deserialize<MySigningPoliciesGetApiModel>(R"({"signingPolicies":[
    {"signingPolicySlug":"release","projectSlug":"my-project","keySizeInBits":3072,
     "rsaParameters":{"publicExponent":"AQAB","modulus":"AA=="},"ecParameters":null,
     "signingPolicyId":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","certificateBytes":"MII=","keyType":"Rsa",
     "publicKeyBytes":"MIIB","certificateType":"X509","extra":{"skipped":[1,2]}},
    {"signingPolicySlug":"ec","projectSlug":"p","keySizeInBits":384,"ecParameters":{"ecCurveOid":"1.3.132.0.34"},
     "mldsaParameters":{"parameterSet":"ML-DSA-65"},"certificateType":1}]})");
  ASSERT_TRUE(policies && policies->SigningPolicies);
  // Ends the test on a wrong count, since at() below would otherwise throw.
  ASSERT_EQ(policies->SigningPolicies->size(), 2u);
  const auto& rsa = policies->SigningPolicies->at(0);
  EXPECT_EQ(rsa.SigningPolicySlug, "release");
  EXPECT_EQ(rsa.ProjectSlug, "my-project");
  EXPECT_EQ(rsa.KeySizeInBits, 3072);
  EXPECT_EQ(rsa.RsaParameters, (RsaParametersGetApiModel{"AQAB", "AA=="}));
  // Null in the body and absence from it end the same way for an optional member: ecParameters was
  // null, mldsaParameters wasn't there.
  EXPECT_FALSE(rsa.EcParameters);
  EXPECT_FALSE(rsa.MldsaParameters);
  EXPECT_EQ(rsa.SigningPolicyId.ToString(), "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
  // Certificate and key bytes stay Base64 text in this model and aren't decoded, unlike the byte
  // arrays of the signing models.
  EXPECT_EQ(rsa.CertificateBytes, "MII=");
  EXPECT_EQ(rsa.KeyType, "Rsa");
  EXPECT_EQ(rsa.PublicKeyBytes, "MIIB");
  EXPECT_EQ(rsa.CertificateType, CertificateType::X509);
  const auto& ec = policies->SigningPolicies->at(1);
  EXPECT_EQ(ec.EcParameters, EcParametersGetApiModel{"1.3.132.0.34"});
  EXPECT_EQ(ec.MldsaParameters, MldsaParametersGetApiModel{"ML-DSA-65"});
  // The body has the number 1, which is GpgKey; X509 is 0.
  EXPECT_EQ(ec.CertificateType, CertificateType::GpgKey);
  // Missing members keep the defaults of a new object.
  EXPECT_EQ(ec.SigningPolicyId, platform::Guid());
  EXPECT_FALSE(ec.KeyType);
  EXPECT_FALSE(ec.CertificateBytes);
}

// Three kinds of "nothing" stay distinct. A missing member leaves the constructor's empty list, a
// null member removes the list, and a body that is just null yields no object at all. Code that
// walks the list must therefore check for its presence first.
TEST(SigningPoliciesJsonTest, MissingAndNullPolicyLists) {
  auto empty = Metadata::Deserialize<MySigningPoliciesGetApiModel>("{}");
  ASSERT_TRUE(empty && empty->SigningPolicies);
  EXPECT_TRUE(empty->SigningPolicies->empty());
  auto nulled = Metadata::Deserialize<MySigningPoliciesGetApiModel>(R"({"signingPolicies":null})");
  ASSERT_TRUE(nulled);
  EXPECT_FALSE(nulled->SigningPolicies);
  EXPECT_FALSE(Metadata::Deserialize<MySigningPoliciesGetApiModel>("null"));
  EXPECT_TRUE(MySigningPoliciesGetApiModel().SigningPolicies && MySigningPoliciesGetApiModel().SigningPolicies->empty());
}

TEST(SigningPoliciesJsonTest, MemberRules) {
  struct Case {
    // Placed between the braces of a single policy object, so a row holds only the members it is
    // about.
    std::string members;
    std::string outcome;  // "ok:<slug>:<size>:<certificateType>" or "json"
  };
  // A valid id leaves the outcome at its defaults, since the outcome text doesn't include the id;
  // the row shows only that this form is accepted.
  const std::string id = R"("signingPolicyId":"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9")";
  // An outcome such as "ok::-1:0" reads as no slug, size -1 and certificate type 0. The size must
  // be a whole number that fits 32 bits: 4294967296 is 2 to the power 32 and fails, while -1
  // passes because there is no check for a sensible range. When a member is repeated, the last
  // value wins, so "a" followed by "b" gives "b".
  const std::vector<Case> cases = {
      {R"("certificateType":"gpgkey")", "ok::0:1"},        // any letter case
      {R"("certificateType":"GPGKEY")", "ok::0:1"},
      {R"("certificateType":"x509")", "ok::0:0"},
      {R"("certificateType":1)", "ok::0:1"},
      {R"("certificateType":7)", "ok::0:7"},              // numbers without a range test
      {R"("certificateType":"Pgp")", "json"},
      {R"("certificateType":"1")", "json"},               // a number in quotes
      {R"("certificateType":" GpgKey")", "json"},         // nothing trimmed
      {R"("certificateType":null)", "json"},
      {R"("keySizeInBits":null)", "json"},
      {R"("keySizeInBits":"2048")", "json"},
      {R"("keySizeInBits":2048.5)", "json"},
      {R"("keySizeInBits":4294967296)", "json"},
      {R"("keySizeInBits":-1)", "ok::-1:0"},
      {R"("signingPolicyId":null)", "json"},
      {R"("signingPolicyId":"0a1b2c3d4e5f60718293a4b5c6d7e8f9")", "json"},  // 36-character form only
      {R"("signingPolicyId":"{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}")", "json"},
      {id, "ok::0:0"},
      {R"("SigningPolicySlug":"x")", "ok::0:0"},          // names match exactly: skipped
      {R"("signingPolicySlug":null,"projectSlug":null,"keyType":null)", "ok::0:0"},
      {R"("signingPolicySlug":"has spaces & a very long text beyond every declared pattern")",
       "ok:has spaces & a very long text beyond every declared pattern:0:0"},
      {R"("signingPolicySlug":5)", "json"},
      {R"("rsaParameters":"x")", "json"},
      {R"("rsaParameters":{"modulus":1})", "json"},
      {R"("signingPolicySlug":"a","signingPolicySlug":"b")", "ok:b:0:0"},
  };
  for (const auto& c : cases) {
    std::string outcome;
    try {
      // The list in this body has exactly one element, so a successful read makes at(0) valid.
      auto policies = Metadata::Deserialize<MySigningPoliciesGetApiModel>(R"({"signingPolicies":[{)" + c.members + "}]}");
      const auto& p = policies->SigningPolicies->at(0);
      // value_or makes a null slug and an empty one look alike in the outcome. The enumeration is
      // printed as a number because a value such as 7 has no member name.
      outcome = "ok:" + p.SigningPolicySlug.value_or("") + ":" + std::to_string(p.KeySizeInBits) + ":" +
                std::to_string(static_cast<int>(p.CertificateType));
    } catch (const platform::JsonException&) {
      // Only this exception counts as a rejection; another type would leave the loop and fail the
      // test.
      outcome = "json";
    }
    EXPECT_EQ(outcome, c.outcome) << c.members;
  }
  // These bodies are wrong outside a policy's own members: a trailing comma, a comment, an array
  // at the top, a null element in the list, and an object in place of the list.
  for (const std::string& bad : {std::string(R"({"signingPolicies":[],})"), std::string("// c\n{}"), std::string("[]"),
                                 std::string(R"({"signingPolicies":[null]})"), std::string(R"({"signingPolicies":{}})")})
    EXPECT_THROW(Metadata::Deserialize<MySigningPoliciesGetApiModel>(bad), platform::JsonException) << bad;
  // The outer object, the list and the policy object make three levels, and the 62 brackets bring
  // the nesting to 65. The member "x" is unknown and would be skipped, so the depth limit applies
  // to skipped values too.
  std::string deep = R"({"signingPolicies":[{"x":)" + std::string(62, '[') + std::string(62, ']') + "}]}";
  EXPECT_THROW(Metadata::Deserialize<MySigningPoliciesGetApiModel>(deep), platform::JsonException);
}

TEST(SigningPoliciesJsonTest, WritesEveryMemberCompactInOrder) {
  // Only three members are set, so the expected text also shows that unset ones are written as
  // null and not omitted.
  MySigningPolicyGetApiModel policy;
  policy.SigningPolicySlug = "s";
  policy.KeySizeInBits = 256;
  policy.CertificateType = CertificateType::GpgKey;
  MySigningPoliciesGetApiModel policies;
  // A new object already has its list, so pushing without creating one first is valid.
  policies.SigningPolicies->push_back(policy);
  EXPECT_EQ(Metadata::Serialize(policies),
            R"({"signingPolicies":[{"signingPolicySlug":"s","projectSlug":null,"keySizeInBits":256,"rsaParameters":null,)"
            R"("ecParameters":null,"mldsaParameters":null,"signingPolicyId":"00000000-0000-0000-0000-000000000000",)"
            R"("certificateBytes":null,"keyType":null,"publicKeyBytes":null,"certificateType":"GpgKey"}]})");
  // What is written reads back unchanged.
  EXPECT_EQ(Metadata::Deserialize<MySigningPoliciesGetApiModel>(Metadata::Serialize(policies)), policies);
  MySigningPoliciesGetApiModel none;
  // A list that was reset is written as null, where an empty one would be an array; reading keeps
  // the same distinction.
  none.SigningPolicies.reset();
  EXPECT_EQ(Metadata::Serialize(none), R"({"signingPolicies":null})");
}

TEST(ProblemDetailsJsonTest, KeepsExtensionMembersAsRead) {
  // Extension members are mixed in between the known ones, and "Title" differs from the known
  // "title" only in case. The numbers 2.50 and 1E3 would change their spelling if they were
  // converted to a numeric type and back.
  const std::string text =
      R"({"type":"t","ext":"x","status":403,"obj":{"a":[1,2.50,true,null]},"Title":"other case","num":1E3})";
  auto problem = Metadata::Deserialize<ProblemDetails>(text);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->Type, "t");
  EXPECT_EQ(problem->Status, 403);
  // The match is exact, so "Title" doesn't fill this member and lands among the extensions.
  EXPECT_FALSE(problem->Title);
  EXPECT_FALSE(problem->Detail);
  EXPECT_FALSE(problem->Instance);
  // The four are ext, obj, Title and num, held in the order of the text; the lookups by index
  // below depend on that order.
  ASSERT_EQ(problem->AdditionalProperties.size(), 4u);
  EXPECT_EQ(problem->AdditionalProperties[0].first, "ext");
  EXPECT_EQ(problem->AdditionalProperties[1].first, "obj");
  EXPECT_EQ(problem->AdditionalProperties[1].second, json::Parse(R"({"a":[1,2.50,true,null]})"));
  EXPECT_EQ(problem->AdditionalProperties[2].first, "Title");
  // Known members come first in a fixed order, with null where unset, and the extensions follow in
  // the order they were read. The text is therefore not a copy of the input, although the
  // extension values keep their spelling.
  EXPECT_EQ(Metadata::ProblemDetails(*problem),
            R"({"type":"t","title":null,"status":403,"detail":null,"instance":null,"ext":"x",)"
            R"("obj":{"a":[1,2.50,true,null]},"Title":"other case","num":1E3})");

  const ProblemDetails fresh;
  EXPECT_TRUE(fresh.AdditionalProperties.empty());
  // Without extensions the object ends after instance; no empty member stands in for them.
  EXPECT_EQ(Metadata::ProblemDetails(fresh),
            R"({"type":null,"title":null,"status":null,"detail":null,"instance":null})");
  // Status is optional here, so null is accepted, whereas a quoted number for it still throws.
  auto nullStatus = Metadata::Deserialize<ProblemDetails>(R"({"status":null,"detail":"d","x":1,"x":2})");
  EXPECT_FALSE(nullStatus->Status);
  EXPECT_EQ(nullStatus->Detail, "d");
  ASSERT_EQ(nullStatus->AdditionalProperties.size(), 1u);  // a name given twice: its last value
  EXPECT_EQ(nullStatus->AdditionalProperties[0].second.Text(), "2");
  EXPECT_THROW(Metadata::Deserialize<ProblemDetails>(R"({"status":"403"})"), platform::JsonException);
  EXPECT_THROW(Metadata::Deserialize<ProblemDetails>(R"({"title":1})"), platform::JsonException);
}

TEST(ServiceEnumerationsTest, MemberNamesAndValues) {
  EXPECT_EQ(ToQueryText(IncludeGpgKeys::No), "No");
  EXPECT_EQ(ToQueryText(IncludeGpgKeys::Yes), "Yes");
  EXPECT_EQ(ToQueryText(IncludeGpgKeys::YesWithDummyX509CertificateBytes), "YesWithDummyX509CertificateBytes");
  // The numbers are pinned along with the names, so a reordering that moves one of these members
  // fails here.
  EXPECT_EQ(static_cast<int>(IncludeGpgKeys::YesWithDummyX509CertificateBytes), 2);
  EXPECT_EQ(static_cast<int>(KeyAlgorithmGroup::Mldsa), 2);
  EXPECT_EQ(kKeyAlgorithmGroupJson.Text(KeyAlgorithmGroup::Ecdsa), "Ecdsa");
  // Read takes a pointer, so the value needs a variable of its own. The mixed case shows that this
  // table follows the same case-insensitive rule for value names as the models.
  json::Value mixed = json::Value::String("eCdSa");
  EXPECT_EQ(kKeyAlgorithmGroupJson.Read(&mixed, "$"), KeyAlgorithmGroup::Ecdsa);
}

}  // namespace
