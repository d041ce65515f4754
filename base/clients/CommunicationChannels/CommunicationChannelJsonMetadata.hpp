#pragma once

// The JSON form of both channel files. Names as declared, matched exactly; unknown members
// skipped; byte arrays as standard Base64; GUIDs as 36-character text; integers only as JSON
// numbers; enumerations written by member name and read from a member name in any letter case,
// a JSON number or a string of digits (white space around it dropped); absent members written
// as null; compact output. A missing value member reads as zero, null for it is refused.

#include <cstdint>

#include "base/clients/CommunicationChannels/CommunicationChannelInput.hpp"
#include "base/clients/CommunicationChannels/CommunicationChannelOutputEntry.hpp"
#include "base/clients/Models/Certificate.hpp"
#include "platform/json/JsonMapping.hpp"

namespace Trevasko::CryptoProviders::BaseLibrary::Clients::CommunicationChannels {

struct CommunicationChannelJsonMetadata {
  // Besides shortening the declarations, the alias spells the codec type inside the Optional
  // wrapper of the error code's SignServiceErrorType field.
  template <class E>
  using EnumCodec = platform::json::Enum<E>;
  // One matching rule for all five enumerations. With it "gpgkey" reads as GpgKey, while writing
  // still gives "GpgKey".
  static constexpr auto kNames = platform::json::EnumText::NameIgnoreCase;

  // Reading skips a leading byte-order mark; comments and trailing commas are refused. Members
  // that no record has are skipped whatever their value, also a string that cannot be decoded.
  static platform::json::ReadOptions ReadOptions() {
    platform::json::ReadOptions options;
    options.skipByteOrderMark = true;
    options.deferLoneSurrogates = true;
    return options;
  }

  // A new enumeration member needs a pair in its table as well, because the table is what links
  // the value to its text.
  static inline const EnumCodec<Models::CertificateType> CertificateType{
      {{Models::CertificateType::X509, "X509"}, {Models::CertificateType::GpgKey, "GpgKey"}}, kNames, "CertificateType"};

  // The client's mapping of API key types yields these same three groups, so a group added there
  // has to be added here before it can travel through the channel.
  static inline const EnumCodec<Models::KeyAlgorithmGroup> KeyAlgorithmGroup{
      {{Models::KeyAlgorithmGroup::Rsa, "Rsa"},
       {Models::KeyAlgorithmGroup::Ecdsa, "Ecdsa"},
       {Models::KeyAlgorithmGroup::Mldsa, "Mldsa"}},
      kNames,
      "KeyAlgorithmGroup"};

  // These are the member names of the enumeration, not the names used by the API: a set that the
  // API calls "ML-DSA-65" stands in the channel file as "Mldsa65".
  static inline const EnumCodec<Models::MldsaParameterSet> MldsaParameterSet{
      {{Models::MldsaParameterSet::Mldsa44, "Mldsa44"},
       {Models::MldsaParameterSet::Mldsa65, "Mldsa65"},
       {Models::MldsaParameterSet::Mldsa87, "Mldsa87"}},
      kNames,
      "MldsaParameterSet"};

  static inline const EnumCodec<CommunicationChannelOutputEntryResultType>& ResultType = kResultTypeNames;

  static inline const EnumCodec<CommunicationChannelOutputEntryErrorCodeSignServiceErrorType>& SignServiceErrorType =
      kSignServiceErrorTypeNames;

  // Both numbers travel as raw bytes in Base64. A public exponent of 65537, held as the bytes 01
  // 00 01, is written as "AQAB".
  static inline const auto RsaKeyInfo = platform::json::Record<Models::RsaKeyInfo>(
      platform::json::Field("PublicExponent", platform::json::Bytes(), &Models::RsaKeyInfo::PublicExponent),
      platform::json::Field("Modulus", platform::json::Bytes(), &Models::RsaKeyInfo::Modulus));

  static inline const auto EcdsaKeyInfo = platform::json::Record<Models::EcdsaKeyInfo>(
      platform::json::Field("CurveOid", platform::json::String(), &Models::EcdsaKeyInfo::CurveOid));

  // The parameter set is written by name through the codec above, so this table depends on that
  // one being declared first.
  static inline const auto MldsaKeyInfo = platform::json::Record<Models::MldsaKeyInfo>(
      platform::json::Field("ParameterSet", MldsaParameterSet, &Models::MldsaKeyInfo::ParameterSet));

  // The fields follow the order of the constructor's parameters, and the two should be kept in
  // step. The three key infos are separate optional members: an RSA certificate mapped by the
  // frontend client has RsaKeyInfo filled and is written with null for EcdsaKeyInfo and
  // MldsaKeyInfo. The chain is a list of Base64 texts, one for each certificate, with the leaf
  // first.
  static inline const auto Certificate = platform::json::Record<Models::Certificate>(
      platform::json::Field("Type", CertificateType, &Models::Certificate::Type),
      platform::json::Field("CertificateBytes", platform::json::Bytes(), &Models::Certificate::CertificateBytes),
      platform::json::Field("KeyAlgorithmGroup", KeyAlgorithmGroup, &Models::Certificate::KeyAlgorithmGroup),
      platform::json::Field("KeySizeInBits", platform::json::Integer<std::int32_t>(), &Models::Certificate::KeySizeInBits),
      platform::json::Field("PublicKeyBytes", platform::json::Bytes(), &Models::Certificate::PublicKeyBytes),
      platform::json::Field("RsaKeyInfo", platform::json::NestedRecord(RsaKeyInfo), &Models::Certificate::RsaKeyInfo),
      platform::json::Field("EcdsaKeyInfo", platform::json::NestedRecord(EcdsaKeyInfo), &Models::Certificate::EcdsaKeyInfo),
      platform::json::Field("MldsaKeyInfo", platform::json::NestedRecord(MldsaKeyInfo), &Models::Certificate::MldsaKeyInfo),
      platform::json::Field("X509CertificateChainLeafToRootBytes", platform::json::List<platform::json::Bytes>(),
                            &Models::Certificate::X509CertificateChainLeafToRootBytes));

  // The static member hides the class of the same name inside this struct, so the class has to be
  // qualified with CommunicationChannels. SignServiceCertificateId has no null check in the
  // record; the text members and the certificate do.
  static inline const auto CommunicationChannelInput = platform::json::Record<CommunicationChannels::CommunicationChannelInput>(
      platform::json::Field("SignServiceCertificateId", platform::json::GuidText(),
                            &CommunicationChannels::CommunicationChannelInput::SignServiceCertificateId),
      platform::json::Field("TraceparentId", platform::json::String(), &CommunicationChannels::CommunicationChannelInput::TraceparentId),
      platform::json::Field("ApiUrl", platform::json::String(), &CommunicationChannels::CommunicationChannelInput::ApiUrl),
      platform::json::Field("BasicAuthenticationUsername", platform::json::String(),
                            &CommunicationChannels::CommunicationChannelInput::BasicAuthenticationUsername),
      platform::json::Field("BasicAuthenticationPassword", platform::json::String(),
                            &CommunicationChannels::CommunicationChannelInput::BasicAuthenticationPassword),
      platform::json::Field("Certificate", platform::json::NestedRecord(Certificate),
                            &CommunicationChannels::CommunicationChannelInput::Certificate));

  // Code is a required number, while the two sign-service members are optional and become null
  // when absent. An answered failure with status 503 can be written as "NonSuccessStatusCode" and
  // 503; a failure outside the sign service has null for both.
  static inline const auto CommunicationChannelOutputEntryErrorCode =
      platform::json::Record<CommunicationChannels::CommunicationChannelOutputEntryErrorCode>(
          platform::json::Field("Code", platform::json::Integer<std::int32_t>(),
                                &CommunicationChannels::CommunicationChannelOutputEntryErrorCode::Code),
          platform::json::Field("Name", platform::json::String(), &CommunicationChannels::CommunicationChannelOutputEntryErrorCode::Name),
          platform::json::Field("SignServiceErrorType",
                                platform::json::Optional<EnumCodec<CommunicationChannelOutputEntryErrorCodeSignServiceErrorType>>{
                                    SignServiceErrorType},
                                &CommunicationChannels::CommunicationChannelOutputEntryErrorCode::SignServiceErrorType),
          platform::json::Field("SignServiceStatusCode", platform::json::Optional<platform::json::Integer<std::int32_t>>(),
                                &CommunicationChannels::CommunicationChannelOutputEntryErrorCode::SignServiceStatusCode));

  // ErrorCode nests the table above and is null for an entry without a failure. Timestamp is an
  // unsigned 64-bit number, so a negative number does not fit it. SignServiceCertificateId is
  // optional here, unlike in the input record, so an entry can be written before a certificate is
  // known.
  static inline const auto CommunicationChannelOutputEntry =
      platform::json::Record<CommunicationChannels::CommunicationChannelOutputEntry>(
          platform::json::Field("Result", ResultType, &CommunicationChannels::CommunicationChannelOutputEntry::Result),
          platform::json::Field("FunctionName", platform::json::String(),
                                &CommunicationChannels::CommunicationChannelOutputEntry::FunctionName),
          platform::json::Field("Timestamp", platform::json::Integer<std::uint64_t>(),
                                &CommunicationChannels::CommunicationChannelOutputEntry::Timestamp),
          platform::json::Field("ErrorCode", platform::json::NestedRecord(CommunicationChannelOutputEntryErrorCode),
                                &CommunicationChannels::CommunicationChannelOutputEntry::ErrorCode),
          platform::json::Field("SignServiceCertificateId", platform::json::Optional<platform::json::GuidText>(),
                                &CommunicationChannels::CommunicationChannelOutputEntry::SignServiceCertificateId));
};

}  // namespace Trevasko::CryptoProviders::BaseLibrary::Clients::CommunicationChannels
