/*
 * Exercises a channel that reads one JSON input file from a directory and appends result entries
 * as JSON lines to an output file there. Input tests start from one valid document, change a
 * single aspect, write it to a temporary directory and check either the values read or the exact
 * kind of failure. Output tests compare the file's text byte for byte, read entries back through
 * the JSON mapping, and check that failed or concurrent appends do not disturb later ones. The
 * table-driven tests write a new input or open a new channel per row, so rows do not depend on
 * each other.
 */
#include "base/clients/CommunicationChannels/CommunicationChannel.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>
#include <typeinfo>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/clients/CommunicationChannels/CommunicationChannelException.hpp"
#include "base/clients/CommunicationChannels/CommunicationChannelJsonMetadata.hpp"
#include "platform/Exception.hpp"
#include "tests/support/TempDir.hpp"

namespace {

using namespace Trevasko::CryptoProviders::BaseLibrary::Clients::CommunicationChannels;
using Trevasko::CryptoProviders::BaseLibrary::Models::KeyAlgorithmGroup;
using Trevasko::CryptoProviders::BaseLibrary::Models::MldsaParameterSet;
using Json = nlohmann::ordered_json;

// Lower case with hyphens, the form in which the id is printed. The same text stands in the valid
// input and in the expected output lines, so all of them must change together.
constexpr const char* kCertificateId = "3f2a1c4e-8b7d-4e21-9a0f-5c6d7e8f9a0b";

// The baseline that the tables edit. Its Base64 texts are short enough to check by eye: "AQID" is
// the bytes 1, 2, 3, "BAUG" is 4, 5, 6, and the two chain entries are the single bytes 1 and 2.
// The password is a distinctive text, so a search for it cannot match anything else by chance.
Json ValidInput() {
  return Json::parse(R"({
    "SignServiceCertificateId": "3f2a1c4e-8b7d-4e21-9a0f-5c6d7e8f9a0b",
    "TraceparentId": "00-trace-01",
    "ApiUrl": "https://sign.example/api",
    "BasicAuthenticationUsername": "user",
    "BasicAuthenticationPassword": "Pa55-w0rd-Recognisable",
    "Certificate": {
      "Type": "X509",
      "CertificateBytes": "AQID",
      "KeyAlgorithmGroup": "Ecdsa",
      "KeySizeInBits": 384,
      "PublicKeyBytes": "BAUG",
      "RsaKeyInfo": null,
      "EcdsaKeyInfo": {"CurveOid": "1.3.132.0.34"},
      "MldsaKeyInfo": null,
      "X509CertificateChainLeafToRootBytes": ["AQ==", "Ag=="]
    }
  })");
}

class CommunicationChannelTest : public ::testing::Test {
 protected:
  // Must stay above the channel: members are initialised in declaration order, and the channel's
  // initialiser asks this directory for its path.
  testsupport::TempDir dir_;
  CommunicationChannel channel_{dir_.Path().string()};
  std::string InputPath() const { return (dir_.Path() / "CryptoProviderInputParameters.json").string(); }
  std::string OutputPath() const { return (dir_.Path() / "CryptoProviderOutput.json").string(); }
  // Replaces the whole input file, which lets a loop call it once per row.
  void WriteInput(const std::string& text) { dir_.Write("CryptoProviderInputParameters.json", text); }
};

TEST_F(CommunicationChannelTest, ReadsEveryMemberOfTheInputFile) {
  WriteInput(ValidInput().dump());
  const CommunicationChannelInput input = channel_.ReadInputFile();
  EXPECT_EQ(input.SignServiceCertificateId().ToString(), kCertificateId);
  EXPECT_EQ(input.TraceparentId(), "00-trace-01");
  EXPECT_EQ(input.ApiUrl(), "https://sign.example/api");
  EXPECT_EQ(input.BasicAuthenticationUsername(), "user");
  EXPECT_EQ(input.BasicAuthenticationPassword(), "Pa55-w0rd-Recognisable");
  const auto& certificate = input.Certificate();
  EXPECT_EQ(certificate.KeyAlgorithmGroup(), KeyAlgorithmGroup::Ecdsa);
  EXPECT_EQ(certificate.KeySizeInBits(), 384);
  EXPECT_EQ(certificate.CertificateBytes(), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(certificate.PublicKeyBytes(), (std::vector<std::uint8_t>{4, 5, 6}));
  // ASSERT instead of EXPECT, because the next line dereferences the value; a missing one must end
  // the test, not crash it.
  ASSERT_TRUE(certificate.EcdsaKeyInfo());
  EXPECT_EQ(certificate.EcdsaKeyInfo()->CurveOid(), "1.3.132.0.34");
  // A JSON null for a key info reads as an absent value, not as an empty object.
  EXPECT_FALSE(certificate.RsaKeyInfo());
  ASSERT_TRUE(certificate.X509CertificateChainLeafToRootBytes());
  EXPECT_EQ(*certificate.X509CertificateChainLeafToRootBytes(), (std::vector<std::vector<std::uint8_t>>{{1}, {2}}));
}

// The user name is checked as well, so that a text form that is empty or leaves out the members
// does not pass merely because it lacks the password.
TEST_F(CommunicationChannelTest, TextFormMasksThePassword) {
  WriteInput(ValidInput().dump());
  const std::string text = channel_.ReadInputFile().ToString();
  EXPECT_EQ(text.find("Pa55-w0rd-Recognisable"), std::string::npos) << text;
  EXPECT_NE(text.find("BasicAuthenticationUsername = user"), std::string::npos) << text;
}

// The JSON text with "@high@" and "@low@" written as lone surrogate escapes, which no JSON value
// of nlohmann's can hold.
std::string WithLoneSurrogates(std::string text) {
  // Each escape is six plain characters, a backslash, "u" and four hex digits, put into text that
  // is already serialised. The inner loop replaces one occurrence per pass and ends because no
  // replacement contains a mark.
  for (const auto& [mark, escape] : {std::pair{"@high@", "\\ud800"}, std::pair{"@low@", "\\udc00"}})
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, std::string(mark).size(), escape);
  return text;
}

// Inputs that read, and what they read as.
TEST_F(CommunicationChannelTest, AcceptedInputForms) {
  // One row: an edit applied to a fresh copy of the valid input, and a check run on the value read
  // from it.
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
    std::function<void(const CommunicationChannelInput&)> check;
    bool withByteOrderMark = false;
  };
  // Builds a check for the expected group. The inner lambda copies the value, since it runs long
  // after this call has returned.
  auto group = [](KeyAlgorithmGroup expected) {
    return [expected](const CommunicationChannelInput& in) { EXPECT_EQ(in.Certificate().KeyAlgorithmGroup(), expected); };
  };
  // The rows fix how lenient reading is. The group may be a name in any letter case, a number or
  // digits, and a number without a member, such as 7, is kept as it is. A missing group, id or key
  // size takes its default (Rsa, the default Guid, 0), whereas a missing text is refused in the
  // next test.
  const std::vector<Case> cases = {
      {"group lower case", [](Json& j) { j["Certificate"]["KeyAlgorithmGroup"] = "ecdsa"; }, group(KeyAlgorithmGroup::Ecdsa)},
      {"group with white space", [](Json& j) { j["Certificate"]["KeyAlgorithmGroup"] = " Ecdsa\t"; }, group(KeyAlgorithmGroup::Ecdsa)},
      {"group as number", [](Json& j) { j["Certificate"]["KeyAlgorithmGroup"] = 1; }, group(KeyAlgorithmGroup::Ecdsa)},
      {"group as digits", [](Json& j) { j["Certificate"]["KeyAlgorithmGroup"] = "1"; }, group(KeyAlgorithmGroup::Ecdsa)},
      {"group outside the members", [](Json& j) { j["Certificate"]["KeyAlgorithmGroup"] = 7; },
       group(static_cast<KeyAlgorithmGroup>(7))},
      {"group missing", [](Json& j) { j["Certificate"].erase("KeyAlgorithmGroup"); }, group(KeyAlgorithmGroup::Rsa)},
      {"certificate id missing", [](Json& j) { j.erase("SignServiceCertificateId"); },
       [](const CommunicationChannelInput& in) { EXPECT_EQ(in.SignServiceCertificateId(), platform::Guid()); }},
      {"certificate id upper case", [](Json& j) { j["SignServiceCertificateId"] = "3F2A1C4E-8B7D-4E21-9A0F-5C6D7E8F9A0B"; },
       [](const CommunicationChannelInput& in) { EXPECT_EQ(in.SignServiceCertificateId().ToString(), kCertificateId); }},
      {"unknown members at every depth",
       [](Json& j) {
         // One unknown member per nesting level, each with a different kind of value (object,
         // text, null), as skipping has to work for all of them.
         j["Extra"] = {{"a", 1}};
         j["Certificate"]["Extra"] = "x";
         j["Certificate"]["EcdsaKeyInfo"]["Extra"] = nullptr;
       },
       [](const CommunicationChannelInput& in) { EXPECT_EQ(in.Certificate().KeySizeInBits(), 384); }},
      // Whatever their value: also strings that hold a lone surrogate escape (written in below).
      {"unknown members holding lone surrogates",
       [](Json& j) {
         // The marks are ordinary text here and become surrogate escapes only after serialisation.
         // The second one sits inside an array, so the skipping must also cope with nested values.
         j["Extra"] = "@high@";
         j["Certificate"]["Extra"] = {"@low@"};
       },
       [](const CommunicationChannelInput& in) { EXPECT_EQ(in.Certificate().KeySizeInBits(), 384); }},
      {"members in another order",
       [](Json& j) {
         // Moves the certificate to the front. This has an effect only because ordered_json keeps
         // insertion order; the default json type would sort the names again.
         Json reordered;
         reordered["Certificate"] = j["Certificate"];
         for (auto& [k, v] : j.items())
           if (k != "Certificate") reordered[k] = v;
         j = reordered;
       },
       [](const CommunicationChannelInput& in) { EXPECT_EQ(in.TraceparentId(), "00-trace-01"); }},
      {"chain null", [](Json& j) { j["Certificate"]["X509CertificateChainLeafToRootBytes"] = nullptr; },
       [](const CommunicationChannelInput& in) { EXPECT_FALSE(in.Certificate().X509CertificateChainLeafToRootBytes()); }},
      {"chain missing", [](Json& j) { j["Certificate"].erase("X509CertificateChainLeafToRootBytes"); },
       [](const CommunicationChannelInput& in) { EXPECT_FALSE(in.Certificate().X509CertificateChainLeafToRootBytes()); }},
      {"key size missing", [](Json& j) { j["Certificate"].erase("KeySizeInBits"); },
       [](const CommunicationChannelInput& in) { EXPECT_EQ(in.Certificate().KeySizeInBits(), 0); }},
      {"empty ML-DSA key info", [](Json& j) { j["Certificate"]["MldsaKeyInfo"] = Json::object(); },
       [](const CommunicationChannelInput& in) {
         // The assertion leaves only this lambda when it fails, which is enough to protect the
         // dereference below. An empty object is present, and its missing parameter set reads as
         // Mldsa44.
         ASSERT_TRUE(in.Certificate().MldsaKeyInfo());
         EXPECT_EQ(in.Certificate().MldsaKeyInfo()->ParameterSet(), MldsaParameterSet::Mldsa44);
       }},
      {"empty texts", [](Json& j) { j["BasicAuthenticationPassword"] = ""; },
       [](const CommunicationChannelInput& in) { EXPECT_EQ(in.BasicAuthenticationPassword(), ""); }},
      {"byte-order mark", [](Json&) {}, [](const CommunicationChannelInput& in) { EXPECT_EQ(in.ApiUrl(), "https://sign.example/api"); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json input = ValidInput();
    c.edit(input);
    // The order matters: edit, serialise, then replace the marks, as the JSON library could not
    // serialise a lone surrogate. The three bytes EF BB BF in front are the UTF-8 byte-order mark.
    WriteInput((c.withByteOrderMark ? "\xEF\xBB\xBF" : "") + WithLoneSurrogates(input.dump()));
    c.check(channel_.ReadInputFile());
  }
}

// Inputs that are refused, with the failure that tells why.
TEST_F(CommunicationChannelTest, RefusedInputs) {
  // The three ways a read fails: a channel exception wrapping a JsonException, a channel exception
  // without an inner one for a bare null, and an ArgumentNullException that leaves the channel
  // unwrapped.
  enum class Expect { ReadFailureWithJson, NullLiteral, NullGuard };
  struct Case {
    const char* name;
    std::string text;
    Expect expect;
    std::string message = {};
  };
  // Runs while the table is being built, so each row holds finished text. That lets edited
  // documents and raw broken JSON share one column.
  auto edited = [](const std::function<void(Json&)>& edit) {
    Json j = ValidInput();
    edit(j);
    return j.dump();
  };
  // Null and missing differ for the group, id and key size: null is refused as bad JSON, while
  // missing gives a default. For required texts both end in the null guard. 4294967296 is 2 to the
  // power of 32, one more than 32 bits can hold, and "AQI" is Base64 without its padding. When
  // both RSA numbers are missing, only the exponent is reported, so it is checked before the
  // modulus.
  const std::vector<Case> cases = {
      {"empty file", "", Expect::ReadFailureWithJson},
      {"comment", "// note\n" + ValidInput().dump(), Expect::ReadFailureWithJson},
      {"trailing comma", R"({"TraceparentId":"t",})", Expect::ReadFailureWithJson},
      {"text after the value", ValidInput().dump() + " {}", Expect::ReadFailureWithJson},
      {"array", "[]", Expect::ReadFailureWithJson},
      {"key size as digits in a string", edited([](Json& j) { j["Certificate"]["KeySizeInBits"] = "2048"; }),
       Expect::ReadFailureWithJson},
      {"key size with a fraction", edited([](Json& j) { j["Certificate"]["KeySizeInBits"] = 2048.5; }),
       Expect::ReadFailureWithJson},
      {"key size beyond 32 bits", edited([](Json& j) { j["Certificate"]["KeySizeInBits"] = 4294967296LL; }),
       Expect::ReadFailureWithJson},
      {"key size null", edited([](Json& j) { j["Certificate"]["KeySizeInBits"] = nullptr; }), Expect::ReadFailureWithJson},
      {"group null", edited([](Json& j) { j["Certificate"]["KeyAlgorithmGroup"] = nullptr; }), Expect::ReadFailureWithJson},
      {"group unknown name", edited([](Json& j) { j["Certificate"]["KeyAlgorithmGroup"] = "Dsa"; }), Expect::ReadFailureWithJson},
      {"certificate id null", edited([](Json& j) { j["SignServiceCertificateId"] = nullptr; }), Expect::ReadFailureWithJson},
      {"certificate id in braces", edited([](Json& j) { j["SignServiceCertificateId"] = std::string("{") + kCertificateId + "}"; }),
       Expect::ReadFailureWithJson},
      {"certificate id without hyphens", edited([](Json& j) { j["SignServiceCertificateId"] = "3f2a1c4e8b7d4e219a0f5c6d7e8f9a0b"; }),
       Expect::ReadFailureWithJson},
      {"public key not Base64", edited([](Json& j) { j["Certificate"]["PublicKeyBytes"] = "AQI"; }), Expect::ReadFailureWithJson},
      {"chain entry not Base64", edited([](Json& j) { j["Certificate"]["X509CertificateChainLeafToRootBytes"] = {"A*=="}; }),
       Expect::ReadFailureWithJson},
      {"password a number", edited([](Json& j) { j["BasicAuthenticationPassword"] = 5; }), Expect::ReadFailureWithJson},
      {"password holding a lone surrogate", WithLoneSurrogates(edited([](Json& j) { j["BasicAuthenticationPassword"] = "@high@"; })),
       Expect::ReadFailureWithJson},
      {"curve holding a lone surrogate",
       WithLoneSurrogates(edited([](Json& j) { j["Certificate"]["EcdsaKeyInfo"]["CurveOid"] = "@low@"; })),
       Expect::ReadFailureWithJson},
      {"null literal", "null", Expect::NullLiteral},
      {"null literal with white space", " \n null \n", Expect::NullLiteral},
      {"traceparent missing", edited([](Json& j) { j.erase("TraceparentId"); }), Expect::NullGuard,
       "[NullGuard] TraceparentId is null."},
      {"traceparent null", edited([](Json& j) { j["TraceparentId"] = nullptr; }), Expect::NullGuard,
       "[NullGuard] TraceparentId is null."},
      {"traceparent in another letter case",
       edited([](Json& j) {
         j["traceparentId"] = j["TraceparentId"];
         j.erase("TraceparentId");
       }),
       Expect::NullGuard, "[NullGuard] TraceparentId is null."},
      {"api url missing", edited([](Json& j) { j.erase("ApiUrl"); }), Expect::NullGuard, "[NullGuard] ApiUrl is null."},
      {"user name missing", edited([](Json& j) { j.erase("BasicAuthenticationUsername"); }), Expect::NullGuard,
       "[NullGuard] BasicAuthenticationUsername is null."},
      {"password missing", edited([](Json& j) { j.erase("BasicAuthenticationPassword"); }), Expect::NullGuard,
       "[NullGuard] BasicAuthenticationPassword is null."},
      {"certificate null", edited([](Json& j) { j["Certificate"] = nullptr; }), Expect::NullGuard,
       "[NullGuard] Certificate is null."},
      {"public key missing", edited([](Json& j) { j["Certificate"].erase("PublicKeyBytes"); }), Expect::NullGuard,
       "[NullGuard] PublicKeyBytes is null."},
      {"curve missing", edited([](Json& j) { j["Certificate"]["EcdsaKeyInfo"] = Json::object(); }), Expect::NullGuard,
       "[NullGuard] CurveOid is null."},
      {"RSA exponent and modulus missing", edited([](Json& j) { j["Certificate"]["RsaKeyInfo"] = Json::object(); }),
       Expect::NullGuard, "[NullGuard] PublicExponent is null."},
  };
  for (const auto& c : cases) {
    // Adds the row's name to each failure message, without which the shared checks below would not
    // tell which input failed.
    SCOPED_TRACE(c.name);
    WriteInput(c.text);
    try {
      channel_.ReadInputFile();
      // Records the failure without throwing, so the handlers below are skipped and the remaining
      // rows still run.
      ADD_FAILURE() << "read succeeded";
    } catch (const CommunicationChannelException& e) {
      if (c.expect == Expect::NullLiteral) {
        // The text was valid JSON, so there is no parser failure to carry as the inner exception.
        EXPECT_EQ(e.Message(), "Input file contains JSON null literal.");
        EXPECT_FALSE(e.InnerException());
      } else {
        // Catches a row that expected the null guard but got a channel exception. As an ASSERT it
        // ends the whole test, leaving later rows unchecked.
        ASSERT_EQ(c.expect, Expect::ReadFailureWithJson) << e.Message();
        EXPECT_EQ(e.Message(), "Could not read input file '" + InputPath() + "'.");
        // A dynamic_cast of a null pointer gives null, so an absent inner exception fails this
        // check instead of crashing.
        EXPECT_TRUE(dynamic_cast<const platform::JsonException*>(platform::PeekException(e.InnerException())))
            << platform::MessageOf(e.InnerException());
      }
    } catch (const platform::ArgumentNullException& e) {
      ASSERT_EQ(c.expect, Expect::NullGuard) << e.Message();
      // The parameter name comes from the exception itself, so the test fixes the message and its
      // suffix but not how the constructor parameters are spelt.
      EXPECT_EQ(e.Message(), c.message + " (Parameter '" + e.ParamName() + "')");
      EXPECT_FALSE(e.InnerException());
    }
  }
}

TEST_F(CommunicationChannelTest, MissingFilesFailWithTheFileSystemFailure) {
  struct Case {
    const char* name;
    std::string directory;
    // A reference, because std::type_info cannot be copied. The objects that typeid returns live
    // until the program ends, so it does not dangle.
    const std::type_info& inner;
  };
  // An ordinary file that the last row uses as if it were a directory.
  dir_.Write("regular-file", "x");
  // The inner failure tells which part of the path is absent: a missing file in an existing
  // directory differs from a missing directory, and a path that leads through a regular file
  // counts as the latter.
  const std::vector<Case> cases = {
      {"no input file", dir_.Path().string(), typeid(platform::FileNotFoundException)},
      {"directory with trailing slash", dir_.Path().string() + "/", typeid(platform::FileNotFoundException)},
      {"no directory", (dir_.Path() / "missing").string(), typeid(platform::DirectoryNotFoundException)},
      {"path through a regular file", (dir_.Path() / "regular-file").string(), typeid(platform::DirectoryNotFoundException)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommunicationChannel channel(c.directory);
    const std::string path = channel.FilePath("CryptoProviderInputParameters.json");
    // Aimed at the row with the trailing slash: joining the directory and the file name must not
    // double the separator.
    EXPECT_EQ(path.find("//"), std::string::npos);
    try {
      channel.ReadInputFile();
      ADD_FAILURE() << "read succeeded";
    } catch (const CommunicationChannelException& e) {
      EXPECT_EQ(e.Message(), "Could not read input file '" + path + "'.");
      const platform::Exception* inner = platform::PeekException(e.InnerException());
      ASSERT_TRUE(inner);
      // Applied to a dereferenced object, typeid gives its dynamic type, so the match is exact; a
      // class derived from the expected one would fail, which a dynamic_cast would let through.
      EXPECT_EQ(typeid(*inner), c.inner) << inner->ToString();
    }
  }
  // An empty directory yields the bare file name, a path relative to the working directory, with
  // no leading slash that would point to the root.
  EXPECT_EQ(CommunicationChannel("").FilePath("f.json"), "f.json");
}

TEST_F(CommunicationChannelTest, AppendsOneCompactLinePerEntry) {
  const auto id = platform::Guid::ParseExact(kCertificateId);
  channel_.AppendToOutputFile(
      CommunicationChannelOutputEntry(CommunicationChannelOutputEntryResultType::Ok, "notation-plugin-signing", 1700000000, std::nullopt, id));
  // The expected text fixes the member order, the absence of white space and the closing newline.
  // An absent error code is written as null and not left out.
  const std::string first =
      R"({"Result":"Ok","FunctionName":"notation-plugin-signing","Timestamp":1700000000,"ErrorCode":null,"SignServiceCertificateId":"3f2a1c4e-8b7d-4e21-9a0f-5c6d7e8f9a0b"})"
      "\n";
  EXPECT_EQ(dir_.Read("CryptoProviderOutput.json"), first);

  channel_.AppendToOutputFile(CommunicationChannelOutputEntry(
      CommunicationChannelOutputEntryResultType::Error, "notation-plugin-signing", 1700000001,
      CommunicationChannelOutputEntryErrorCode(2, "AccessDenied",
                                               CommunicationChannelOutputEntryErrorCodeSignServiceErrorType::NonSuccessStatusCode, 403),
      id));
  const std::string second =
      R"({"Result":"Error","FunctionName":"notation-plugin-signing","Timestamp":1700000001,"ErrorCode":{"Code":2,"Name":"AccessDenied","SignServiceErrorType":"NonSuccessStatusCode","SignServiceStatusCode":403},"SignServiceCertificateId":"3f2a1c4e-8b7d-4e21-9a0f-5c6d7e8f9a0b"})"
      "\n";
  // Comparing with both lines shows that the second call appended and left the first line
  // untouched.
  EXPECT_EQ(dir_.Read("CryptoProviderOutput.json"), first + second);

  // Covers the optional parts: each absent member of the error code and the absent id become null,
  // and a timestamp of 0 is written as a number like any other.
  channel_.AppendToOutputFile(CommunicationChannelOutputEntry(CommunicationChannelOutputEntryResultType::Error, "f", 0,
                                                              CommunicationChannelOutputEntryErrorCode(5, std::nullopt, std::nullopt, std::nullopt),
                                                              std::nullopt));
  EXPECT_EQ(dir_.Read("CryptoProviderOutput.json"),
            first + second +
                R"({"Result":"Error","FunctionName":"f","Timestamp":0,"ErrorCode":{"Code":5,"Name":null,"SignServiceErrorType":null,"SignServiceStatusCode":null},"SignServiceCertificateId":null})"
                "\n");
}

TEST_F(CommunicationChannelTest, OutputEntriesReadBackUnchanged) {
  // The timestamp is 2 to the power of 64 minus 1, the largest unsigned 64-bit value. A detour
  // through a signed integer or a double would change it, and the comparison would fail.
  const CommunicationChannelOutputEntry entry(
      CommunicationChannelOutputEntryResultType::Error, "notation-plugin-signing", 18446744073709551615ULL,
      CommunicationChannelOutputEntryErrorCode(5, "Error", CommunicationChannelOutputEntryErrorCodeSignServiceErrorType::GeneralCommunicationError,
                                               std::nullopt),
      platform::Guid::ParseExact(kCertificateId));
  // Goes straight through the mapping without a file, so a failure here points to the JSON
  // conversion and not to the channel.
  const auto& mapping = CommunicationChannelJsonMetadata::CommunicationChannelOutputEntry;
  EXPECT_EQ(*mapping.Deserialize(mapping.Serialize(entry, platform::json::Layout::Compact)), entry);
}

TEST_F(CommunicationChannelTest, FailedAppendLeavesTheLockFree) {
  // The directory is never created: the append has to fail, not create it.
  CommunicationChannel gone((dir_.Path() / "gone").string());
  try {
    gone.AppendToOutputFile(CommunicationChannelOutputEntry(CommunicationChannelOutputEntryResultType::Ok, "f", 1, std::nullopt, std::nullopt));
    ADD_FAILURE() << "append succeeded";
  } catch (const CommunicationChannelException& e) {
    EXPECT_EQ(e.Message(), "Could not append to output file '" + (dir_.Path() / "gone" / "CryptoProviderOutput.json").string() + "'.");
    EXPECT_TRUE(dynamic_cast<const platform::DirectoryNotFoundException*>(platform::PeekException(e.InnerException())));
  }
  // The output path is a directory: open fails, and again the lock must be released.
  testsupport::TempDir other;
  // A directory under the output file's name makes opening fail for another reason than above,
  // here in a directory that does exist.
  other.MakeDir("CryptoProviderOutput.json");
  EXPECT_THROW(CommunicationChannel(other.Path().string())
                   .AppendToOutputFile(CommunicationChannelOutputEntry(CommunicationChannelOutputEntryResultType::Ok, "f", 1,
                                                                       std::nullopt, std::nullopt)),
               CommunicationChannelException);
  // Made through a different channel from the two that failed, so it reveals a lock that channels
  // share. If either failure had kept it, this append could not complete, and the exact text also
  // shows that neither failed entry reached this file.
  channel_.AppendToOutputFile(CommunicationChannelOutputEntry(CommunicationChannelOutputEntryResultType::Ok, "f", 2, std::nullopt, std::nullopt));
  EXPECT_EQ(dir_.Read("CryptoProviderOutput.json"),
            R"({"Result":"Ok","FunctionName":"f","Timestamp":2,"ErrorCode":null,"SignServiceCertificateId":null})"
            "\n");
}

TEST_F(CommunicationChannelTest, ConcurrentAppendsInOneProcessKeepEveryLineWhole) {
  // Eight threads with 25 entries each make 200 lines to find again.
  constexpr int kThreads = 8, kPerThread = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop changes its variable while earlier
    // threads are still running.
    threads.emplace_back([this, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Gives each entry a timestamp of its own: thread 3 writes 3007 for its entry 7. The
        // factor has to exceed the entries per thread, or the ranges of two threads would overlap.
        channel_.AppendToOutputFile(CommunicationChannelOutputEntry(CommunicationChannelOutputEntryResultType::Ok, "notation-plugin-signing",
                                                                    static_cast<std::uint64_t>(t * 1000 + i), std::nullopt,
                                                                    std::nullopt));
      }
    });
  }
  // All writers must have finished before the file is read; destroying a thread that is still
  // joinable would also terminate the program.
  for (auto& thread : threads) thread.join();
  const std::string text = dir_.Read("CryptoProviderOutput.json");
  std::set<std::uint64_t> seen;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    // The last line must end in a newline as well. Stopping here also protects the loop: npos plus
    // 1 wraps to 0, and the scan would start again from the beginning.
    ASSERT_NE(end, std::string::npos);
    // Two appends mixed into one line would no longer be a valid entry, so parsing each line is
    // what proves that it stayed whole.
    const auto entry = CommunicationChannelJsonMetadata::CommunicationChannelOutputEntry.Deserialize(text.substr(start, end - start));
    ASSERT_TRUE(entry);
    seen.insert(entry->Timestamp());
    start = end + 1;
  }
  // As the timestamps are distinct, a lost entry would leave fewer than 200 values in the set.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace
