/*
 * Maps between C++ structs and JSON bodies through one record per struct, reached as
 * TransferTypeJson<T>::Mapping(). A record pairs each JSON name with a codec and a member pointer,
 * and a parent's record is built from the records of its nested structs. That fixes the order of
 * the code: enumerations and their codecs, then the structs, then the helpers, then the mappings
 * with the inner types before the outer ones. A member's initializer and its codec have to agree
 * on whether the nested object exists when the body does not mention it.
 */
#pragma once

// Transfer types of hash signing (request, result, nested models, enumerations) and of message
// signing, with their JSON mappings. Plain structs: nothing is validated; optional members are
// std::optional, and members the service always sends that a body can still leave null are
// std::optional too, holding the constructor's object until a body says otherwise.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Guid.hpp"
#include "platform/json/JsonMapping.hpp"

namespace Trevasko::Application::Clients::ApiClient {

// The primary template has no definition, so asking for the mapping of a type without a
// specialization fails to compile instead of failing at run time.
template <class T>
struct TransferTypeJson;

using ByteArray = std::vector<std::uint8_t>;

// Numbers can be read from JSON as well as names, so the values are part of the format and must
// not be reordered. Rsa is also the default of the hash signing data.
enum class SigningRequestsSignHashHashSigningDataSignatureAlgorithm : int { Rsa = 0, Ecdsa = 1, HashMldsa = 2 };
enum class SigningRequestsSignHashHashSigningDataRsaPaddingMode : int { Pkcs1 = 0, Pss = 1 };
// Sha1 has the value 0, so a zero cannot stand for "not chosen"; the RSA options therefore hold
// this type in an optional.
enum class SigningRequestsSignHashHashSigningDataRsaHashAlgorithm : int { Sha1 = 0, Sha256 = 1, Sha384 = 2, Sha512 = 3 };
enum class SigningRequestsSignHashHashSigningDataEcdsaSignatureFormat : int { Ieee = 0, Asn1 = 1 };
// The values are shifted against the RSA list, which starts with Sha1: Sha256 is 0 here and 1
// there. Convert between the two by member, since a cast of the RSA Sha256 would give Sha384.
enum class SigningRequestsSignHashHashSigningDataMldsaHashAlgorithm : int { Sha256 = 0, Sha384 = 1, Sha512 = 2 };
// Kept apart from the algorithms of hash signing, where the value 0 means Rsa.
enum class SigningRequestsSignMessageMessageSigningDataSignatureAlgorithm : int { PureMldsa = 0 };

// Written as the member name; read from a member name in any letter case or a JSON number.
inline const platform::json::Enum<SigningRequestsSignHashHashSigningDataSignatureAlgorithm> kSignatureAlgorithmJson{
    {{SigningRequestsSignHashHashSigningDataSignatureAlgorithm::Rsa, "Rsa"},
     {SigningRequestsSignHashHashSigningDataSignatureAlgorithm::Ecdsa, "Ecdsa"},
     {SigningRequestsSignHashHashSigningDataSignatureAlgorithm::HashMldsa, "HashMldsa"}},
    platform::json::EnumText::NameAnyCase,
    "Trevasko.Application.Clients.ApiClient.SigningRequestsSignHashHashSigningDataSignatureAlgorithm"};
// The names are listed by hand next to the enumeration, so a new member needs an entry here as
// well to have a name in JSON.
inline const platform::json::Enum<SigningRequestsSignHashHashSigningDataRsaPaddingMode> kRsaPaddingModeJson{
    {{SigningRequestsSignHashHashSigningDataRsaPaddingMode::Pkcs1, "Pkcs1"},
     {SigningRequestsSignHashHashSigningDataRsaPaddingMode::Pss, "Pss"}},
    platform::json::EnumText::NameAnyCase,
    "Trevasko.Application.Clients.ApiClient.SigningRequestsSignHashHashSigningDataRsaPaddingMode"};
// Used through OptionalEnumJson, because the member it serves may be absent; the padding mode's
// codec is used directly.
inline const platform::json::Enum<SigningRequestsSignHashHashSigningDataRsaHashAlgorithm> kRsaHashAlgorithmJson{
    {{SigningRequestsSignHashHashSigningDataRsaHashAlgorithm::Sha1, "Sha1"},
     {SigningRequestsSignHashHashSigningDataRsaHashAlgorithm::Sha256, "Sha256"},
     {SigningRequestsSignHashHashSigningDataRsaHashAlgorithm::Sha384, "Sha384"},
     {SigningRequestsSignHashHashSigningDataRsaHashAlgorithm::Sha512, "Sha512"}},
    platform::json::EnumText::NameAnyCase,
    "Trevasko.Application.Clients.ApiClient.SigningRequestsSignHashHashSigningDataRsaHashAlgorithm"};
inline const platform::json::Enum<SigningRequestsSignHashHashSigningDataEcdsaSignatureFormat> kEcdsaSignatureFormatJson{
    {{SigningRequestsSignHashHashSigningDataEcdsaSignatureFormat::Ieee, "Ieee"},
     {SigningRequestsSignHashHashSigningDataEcdsaSignatureFormat::Asn1, "Asn1"}},
    platform::json::EnumText::NameAnyCase,
    "Trevasko.Application.Clients.ApiClient.SigningRequestsSignHashHashSigningDataEcdsaSignatureFormat"};
// The texts equal three of the RSA ones but lead to another type with other numbers, so the two
// codecs cannot replace each other.
inline const platform::json::Enum<SigningRequestsSignHashHashSigningDataMldsaHashAlgorithm> kMldsaHashAlgorithmJson{
    {{SigningRequestsSignHashHashSigningDataMldsaHashAlgorithm::Sha256, "Sha256"},
     {SigningRequestsSignHashHashSigningDataMldsaHashAlgorithm::Sha384, "Sha384"},
     {SigningRequestsSignHashHashSigningDataMldsaHashAlgorithm::Sha512, "Sha512"}},
    platform::json::EnumText::NameAnyCase,
    "Trevasko.Application.Clients.ApiClient.SigningRequestsSignHashHashSigningDataMldsaHashAlgorithm"};
inline const platform::json::Enum<SigningRequestsSignMessageMessageSigningDataSignatureAlgorithm>
    kMessageSignatureAlgorithmJson{{{SigningRequestsSignMessageMessageSigningDataSignatureAlgorithm::PureMldsa, "PureMldsa"}},
                                   platform::json::EnumText::NameAnyCase,
                                   "Trevasko.Application.Clients.ApiClient."
                                   "SigningRequestsSignMessageMessageSigningDataSignatureAlgorithm"};

// The hash can be given by object identifier or by name. The two members are independent: nothing
// here demands one of them or checks that they agree.
struct SigningRequestsSignHashHashSigningDataRsaOptionsApiModel {
  // Not optional, so an options object has a padding mode from the start; to leave the choice out,
  // the whole RsaOptions object has to be absent.
  SigningRequestsSignHashHashSigningDataRsaPaddingMode PaddingMode = SigningRequestsSignHashHashSigningDataRsaPaddingMode::Pkcs1;
  std::optional<std::string> HashAlgorithmOid;
  std::optional<SigningRequestsSignHashHashSigningDataRsaHashAlgorithm> HashAlgorithmName;
  // Compares member by member, so an absent text differs from an empty one. A parent's defaulted
  // comparison relies on the nested types having this operator; without it the parent's would be
  // deleted.
  bool operator==(const SigningRequestsSignHashHashSigningDataRsaOptionsApiModel&) const = default;
};

// With a single member that has a default, an empty object still says something: it asks for Ieee,
// whereas absent EcdsaOptions name no format at all.
struct SigningRequestsSignHashHashSigningDataEcdsaOptionsApiModel {
  SigningRequestsSignHashHashSigningDataEcdsaSignatureFormat SignatureFormat =
      SigningRequestsSignHashHashSigningDataEcdsaSignatureFormat::Ieee;
  bool operator==(const SigningRequestsSignHashHashSigningDataEcdsaOptionsApiModel&) const = default;
};

// Follows the RSA options in offering an object identifier and a name side by side, again without
// a check between them.
struct SigningRequestsSignHashHashSigningDataMldsaOptionsApiModel {
  std::optional<std::string> PreHashAlgorithmOid;
  // Optional because the value 0 is a real choice, Sha256, and must stay distinct from no choice.
  std::optional<SigningRequestsSignHashHashSigningDataMldsaHashAlgorithm> PreHashAlgorithmName;
  bool operator==(const SigningRequestsSignHashHashSigningDataMldsaOptionsApiModel&) const = default;
};

// Plain texts without a fixed list of values, so whatever the caller puts in is what the mapping
// carries.
struct SigningRequestsSignMetadataSourceProcessOperatingSystemApiModel {
  std::optional<std::string> Type;
  std::optional<std::string> Version;
  std::optional<std::string> Architecture;
  bool operator==(const SigningRequestsSignMetadataSourceProcessOperatingSystemApiModel&) const = default;
};

struct SigningRequestsSignMetadataSourceProcessApiModel {
  // Starts absent, unlike the nested objects that have an initializer, so code that fills in the
  // system's details must create the object first.
  std::optional<SigningRequestsSignMetadataSourceProcessOperatingSystemApiModel> OperatingSystem;
  std::optional<std::string> CommandLine;
  std::optional<std::string> User;
  bool operator==(const SigningRequestsSignMetadataSourceProcessApiModel&) const = default;
};

// Facts about the process that asks for the signature.
struct SigningRequestsSignMetadataApiModel {
  // Also starts absent; an empty metadata object and absent metadata are therefore two different
  // values, and they compare as unequal.
  std::optional<SigningRequestsSignMetadataSourceProcessApiModel> SourceProcess;
  bool operator==(const SigningRequestsSignMetadataApiModel&) const = default;
};

// What is to be signed, and how.
struct SigningRequestsSignHashHashSigningDataApiModel {
  // An absent hash and an empty byte array are different states, and a new object has the absent
  // one.
  std::optional<ByteArray> Hash;
  // Because of this default, a caller that sets only the hash asks for an Rsa signature; the other
  // algorithms must be set explicitly.
  SigningRequestsSignHashHashSigningDataSignatureAlgorithm SignatureAlgorithm =
      SigningRequestsSignHashHashSigningDataSignatureAlgorithm::Rsa;
  // The three option objects are not tied to SignatureAlgorithm. Changing the algorithm to Ecdsa,
  // for example, neither creates EcdsaOptions nor clears RsaOptions, so the caller keeps them in
  // step.
  std::optional<SigningRequestsSignHashHashSigningDataRsaOptionsApiModel> RsaOptions;
  std::optional<SigningRequestsSignHashHashSigningDataEcdsaOptionsApiModel> EcdsaOptions;
  std::optional<SigningRequestsSignHashHashSigningDataMldsaOptionsApiModel> MldsaOptions;
  std::optional<SigningRequestsSignMetadataApiModel> Metadata;
  bool operator==(const SigningRequestsSignHashHashSigningDataApiModel&) const = default;
};

// The request body of hash signing; a new request holds an empty hash-signing-data object.
struct SigningRequestsSignHashApiModel {
  std::optional<std::string> Description;
  // The signing policy has slug members and an id member, and the artifact configuration has the
  // same pair. All of them are optional, and no precedence between slug and id is settled here.
  std::optional<std::string> ProjectSlug;
  std::optional<std::string> SigningPolicySlug;
  // An optional rather than a plain Guid, so that "no id given" needs no reserved Guid value.
  std::optional<platform::Guid> SigningPolicyId;
  std::optional<std::string> ArtifactConfigurationSlug;
  std::optional<platform::Guid> ArtifactConfigurationId;
  // Lets a caller fill in the nested members of a new request without creating the object. It can
  // still be absent after a reset or after reading a null, so code that did not build the request
  // itself should test it.
  std::optional<SigningRequestsSignHashHashSigningDataApiModel> HashSigningData =
      SigningRequestsSignHashHashSigningDataApiModel{};
  bool operator==(const SigningRequestsSignHashApiModel&) const = default;
};

// The hash that the service signed.
struct SigningRequestsSignHashHashSigningDataResultApiModel {
  std::optional<ByteArray> Hash;
  bool operator==(const SigningRequestsSignHashHashSigningDataResultApiModel&) const = default;
};

// A signature; the result of hash and of message signing.
struct SigningRequestsSignSigningResultApiModel {
  // There are two levels of absence for a reader: the result object can be absent, and a present
  // object can lack its signature. A body without "hashSigningResult" gives the second case, so
  // testing the outer optional alone is not enough.
  std::optional<ByteArray> Signature;
  bool operator==(const SigningRequestsSignSigningResultApiModel&) const = default;
};

// The result body of hash signing; a new result holds the two empty nested objects.
struct SigningRequestsSignHashResultApiModel {
  // A plain Guid with no absent state, unlike the ids in the request. It is the kind of id that
  // GetX509CertificateChain takes.
  platform::Guid SigningRequestId;
  std::optional<SigningRequestsSignHashHashSigningDataResultApiModel> HashSigningData =
      SigningRequestsSignHashHashSigningDataResultApiModel{};
  // Dereference only after a test: a null in the body replaces this initial object with an absent
  // value.
  std::optional<SigningRequestsSignSigningResultApiModel> HashSigningResult = SigningRequestsSignSigningResultApiModel{};
  std::optional<std::string> WebLink;
  bool operator==(const SigningRequestsSignHashResultApiModel&) const = default;
};

// Message signing: declared by the service, never sent by this program.
struct SigningRequestsSignMessageSigningDataApiModel {
  std::optional<ByteArray> Message;
  SigningRequestsSignMessageMessageSigningDataSignatureAlgorithm SignatureAlgorithm =
      SigningRequestsSignMessageMessageSigningDataSignatureAlgorithm::PureMldsa;
  // The same metadata type as in hash signing, so a change to it alters both request bodies.
  std::optional<SigningRequestsSignMetadataApiModel> Metadata;
  bool operator==(const SigningRequestsSignMessageSigningDataApiModel&) const = default;
};

// Has the same addressing members as the hash signing request; only the nested object differs, in
// its type and in its name, SigningData instead of HashSigningData.
struct SigningRequestsSignMessageApiModel {
  std::optional<std::string> Description;
  std::optional<std::string> ProjectSlug;
  std::optional<std::string> SigningPolicySlug;
  std::optional<platform::Guid> SigningPolicyId;
  std::optional<std::string> ArtifactConfigurationSlug;
  std::optional<platform::Guid> ArtifactConfigurationId;
  std::optional<SigningRequestsSignMessageSigningDataApiModel> SigningData = SigningRequestsSignMessageSigningDataApiModel{};
  bool operator==(const SigningRequestsSignMessageApiModel&) const = default;
};

// Mirrors the hash result with the message in place of the hash; absent and empty bytes stay
// distinct here too.
struct SigningRequestsSignMessageSigningDataResultApiModel {
  std::optional<ByteArray> Message;
  bool operator==(const SigningRequestsSignMessageSigningDataResultApiModel&) const = default;
};

// Shares the signature type with hash signing, but its members are SigningData and SigningResult,
// without the "Hash" prefix.
struct SigningRequestsSignMessageResultApiModel {
  platform::Guid SigningRequestId;
  std::optional<SigningRequestsSignMessageSigningDataResultApiModel> SigningData =
      SigningRequestsSignMessageSigningDataResultApiModel{};
  std::optional<SigningRequestsSignSigningResultApiModel> SigningResult = SigningRequestsSignSigningResultApiModel{};
  std::optional<std::string> WebLink;
  bool operator==(const SigningRequestsSignMessageResultApiModel&) const = default;
};

namespace detail {

// A nested transfer type: missing or null give an absent value.
template <class T>
auto NestedJson() {
  // Needs the complete specialization for T at this point, as Mapping() has a deduced return type.
  // This is why inner types are mapped before outer ones, and why a type cannot contain itself
  // through this helper.
  return platform::json::NestedRecord(TransferTypeJson<T>::Mapping());
}
// A nested transfer type that the constructor creates: a missing member keeps a new object,
// null gives an absent one.
template <class T>
auto CreatedNestedJson() {
  // The default repeats the member's initializer, so both must change together. For
  // "hashSigningData", a body of {} yields a new object, while {"hashSigningData": null} yields an
  // absent one. Use it for the members that have such an initializer and NestedJson for the
  // others.
  return platform::json::DefaultWhenMissing(NestedJson<T>(), std::optional<T>(T{}));
}
// Deduces the enumeration from the codec, so that a mapping can name just the codec constant.
template <class E>
platform::json::Optional<platform::json::Enum<E>> OptionalEnumJson(const platform::json::Enum<E>& codec) {
  return {codec};
}

}  // namespace detail

// Defines the specialization for one struct. The field list is expanded inside Mapping(), which is
// what makes the short names M and json usable in the arguments. The record is a function-local
// static: it is built at the first call, once even with several threads, and the returned
// reference stays valid until the program ends. The caller supplies the closing semicolon.
#define TREVASKO_TRANSFER_TYPE_JSON(Model, ...)                      \
  template <>                                                        \
  struct TransferTypeJson<Model> {                                   \
    static const auto& Mapping() {                                   \
      namespace json = platform::json;                               \
      using M = Model;                                               \
      static const auto mapping = json::Record<M>(__VA_ARGS__);      \
      return mapping;                                                \
    }                                                                \
  }

// JSON names are written out by hand and start with a small letter, so renaming a C++ member does
// not change the format. Optional texts use String() as it is, while an optional enumeration needs
// the wrapper.
TREVASKO_TRANSFER_TYPE_JSON(SigningRequestsSignHashHashSigningDataRsaOptionsApiModel,
                            json::Field("paddingMode", kRsaPaddingModeJson, &M::PaddingMode),
                            json::Field("hashAlgorithmOid", json::String(), &M::HashAlgorithmOid),
                            json::Field("hashAlgorithmName", detail::OptionalEnumJson(kRsaHashAlgorithmJson),
                                        &M::HashAlgorithmName));

TREVASKO_TRANSFER_TYPE_JSON(SigningRequestsSignHashHashSigningDataEcdsaOptionsApiModel,
                            json::Field("signatureFormat", kEcdsaSignatureFormatJson, &M::SignatureFormat));

// Takes the ML-DSA hash codec, whose table has no Sha1.
TREVASKO_TRANSFER_TYPE_JSON(SigningRequestsSignHashHashSigningDataMldsaOptionsApiModel,
                            json::Field("preHashAlgorithmOid", json::String(), &M::PreHashAlgorithmOid),
                            json::Field("preHashAlgorithmName", detail::OptionalEnumJson(kMldsaHashAlgorithmJson),
                                        &M::PreHashAlgorithmName));

// Innermost type of the metadata chain; it has to stay above the source process mapping, which
// instantiates it.
TREVASKO_TRANSFER_TYPE_JSON(SigningRequestsSignMetadataSourceProcessOperatingSystemApiModel,
                            json::Field("type", json::String(), &M::Type),
                            json::Field("version", json::String(), &M::Version),
                            json::Field("architecture", json::String(), &M::Architecture));

// A missing or null "operatingSystem" leaves the member absent, in line with the struct, which has
// no initializer for it.
TREVASKO_TRANSFER_TYPE_JSON(
    SigningRequestsSignMetadataSourceProcessApiModel,
    json::Field("operatingSystem", detail::NestedJson<SigningRequestsSignMetadataSourceProcessOperatingSystemApiModel>(),
                &M::OperatingSystem),
    json::Field("commandLine", json::String(), &M::CommandLine), json::Field("user", json::String(), &M::User));

TREVASKO_TRANSFER_TYPE_JSON(SigningRequestsSignMetadataApiModel,
                            json::Field("sourceProcess",
                                        detail::NestedJson<SigningRequestsSignMetadataSourceProcessApiModel>(),
                                        &M::SourceProcess));

// Depends on the three option mappings and the metadata mapping above. With only RsaOptions set,
// the members for the other two algorithms are still written, as null.
TREVASKO_TRANSFER_TYPE_JSON(
    SigningRequestsSignHashHashSigningDataApiModel, json::Field("hash", json::Bytes(), &M::Hash),
    json::Field("signatureAlgorithm", kSignatureAlgorithmJson, &M::SignatureAlgorithm),
    json::Field("rsaOptions", detail::NestedJson<SigningRequestsSignHashHashSigningDataRsaOptionsApiModel>(),
                &M::RsaOptions),
    json::Field("ecdsaOptions", detail::NestedJson<SigningRequestsSignHashHashSigningDataEcdsaOptionsApiModel>(),
                &M::EcdsaOptions),
    json::Field("mldsaOptions", detail::NestedJson<SigningRequestsSignHashHashSigningDataMldsaOptionsApiModel>(),
                &M::MldsaOptions),
    json::Field("metadata", detail::NestedJson<SigningRequestsSignMetadataApiModel>(), &M::Metadata));

// The ids combine Optional with GuidText because the members are optional Guids. Only the signing
// data uses the created form, matching its initializer.
TREVASKO_TRANSFER_TYPE_JSON(
    SigningRequestsSignHashApiModel, json::Field("description", json::String(), &M::Description),
    json::Field("projectSlug", json::String(), &M::ProjectSlug),
    json::Field("signingPolicySlug", json::String(), &M::SigningPolicySlug),
    json::Field("signingPolicyId", json::Optional<json::GuidText>(), &M::SigningPolicyId),
    json::Field("artifactConfigurationSlug", json::String(), &M::ArtifactConfigurationSlug),
    json::Field("artifactConfigurationId", json::Optional<json::GuidText>(), &M::ArtifactConfigurationId),
    json::Field("hashSigningData", detail::CreatedNestedJson<SigningRequestsSignHashHashSigningDataApiModel>(),
                &M::HashSigningData));

TREVASKO_TRANSFER_TYPE_JSON(SigningRequestsSignHashHashSigningDataResultApiModel,
                            json::Field("hash", json::Bytes(), &M::Hash));

// Used by both result mappings below, so its JSON name "signature" is common to hash and message
// signing.
TREVASKO_TRANSFER_TYPE_JSON(SigningRequestsSignSigningResultApiModel,
                            json::Field("signature", json::Bytes(), &M::Signature));

// The id uses GuidText without Optional, since the member is a plain Guid. The two nested objects
// survive a body that omits them, but not a null.
TREVASKO_TRANSFER_TYPE_JSON(
    SigningRequestsSignHashResultApiModel, json::Field("signingRequestId", json::GuidText(), &M::SigningRequestId),
    json::Field("hashSigningData", detail::CreatedNestedJson<SigningRequestsSignHashHashSigningDataResultApiModel>(),
                &M::HashSigningData),
    json::Field("hashSigningResult", detail::CreatedNestedJson<SigningRequestsSignSigningResultApiModel>(),
                &M::HashSigningResult),
    json::Field("webLink", json::String(), &M::WebLink));

// Takes the message algorithm codec; the hash signing codec has another enumeration type and would
// not fit the member.
TREVASKO_TRANSFER_TYPE_JSON(SigningRequestsSignMessageSigningDataApiModel,
                            json::Field("message", json::Bytes(), &M::Message),
                            json::Field("signatureAlgorithm", kMessageSignatureAlgorithmJson, &M::SignatureAlgorithm),
                            json::Field("metadata", detail::NestedJson<SigningRequestsSignMetadataApiModel>(),
                                        &M::Metadata));

// Apart from "signingData", the JSON names are those of the hash signing request, so a change to
// the shared addressing members has to be made in both mappings.
TREVASKO_TRANSFER_TYPE_JSON(
    SigningRequestsSignMessageApiModel, json::Field("description", json::String(), &M::Description),
    json::Field("projectSlug", json::String(), &M::ProjectSlug),
    json::Field("signingPolicySlug", json::String(), &M::SigningPolicySlug),
    json::Field("signingPolicyId", json::Optional<json::GuidText>(), &M::SigningPolicyId),
    json::Field("artifactConfigurationSlug", json::String(), &M::ArtifactConfigurationSlug),
    json::Field("artifactConfigurationId", json::Optional<json::GuidText>(), &M::ArtifactConfigurationId),
    json::Field("signingData", detail::CreatedNestedJson<SigningRequestsSignMessageSigningDataApiModel>(),
                &M::SigningData));

TREVASKO_TRANSFER_TYPE_JSON(SigningRequestsSignMessageSigningDataResultApiModel,
                            json::Field("message", json::Bytes(), &M::Message));

// Last in the order because it needs the message result and the signature mappings.
TREVASKO_TRANSFER_TYPE_JSON(
    SigningRequestsSignMessageResultApiModel, json::Field("signingRequestId", json::GuidText(), &M::SigningRequestId),
    json::Field("signingData", detail::CreatedNestedJson<SigningRequestsSignMessageSigningDataResultApiModel>(),
                &M::SigningData),
    json::Field("signingResult", detail::CreatedNestedJson<SigningRequestsSignSigningResultApiModel>(),
                &M::SigningResult),
    json::Field("webLink", json::String(), &M::WebLink));

#undef TREVASKO_TRANSFER_TYPE_JSON

}  // namespace Trevasko::Application::Clients::ApiClient
