#pragma once

// The JSON form of the service API's transfer types: the declared camelCase names in declaration
// order, every member written (absent as null), compact; enumerations as member names (read in
// any letter case or as JSON numbers); names matched exactly, undeclared members skipped (kept
// by ProblemDetails); null refused for integers, identifiers and enumerations.
//
// Each transfer type has one specialisation of TransferTypeJson whose Mapping() is built on first
// use; the hash-signing types add theirs next to their declarations.

#include <optional>
#include <string>
#include <string_view>

#include "platform/json/Json.hpp"
#include "platform/json/JsonMapping.hpp"
#include "service_api/MySigningPoliciesGetApiModel.hpp"
#include "service_api/ProblemDetails.hpp"
#include "service_api/SigningRequestsSignHashApiModel.hpp"

namespace Trevasko::Application::Clients::ApiClient {

template <class T>
struct TransferTypeJson;

template <>
struct TransferTypeJson<RsaParametersGetApiModel> {
  static const auto& Mapping() {
    namespace json = platform::json;
    static const auto mapping = json::Record<RsaParametersGetApiModel>(
        json::Field("publicExponent", json::String(), &RsaParametersGetApiModel::PublicExponent),
        json::Field("modulus", json::String(), &RsaParametersGetApiModel::Modulus));
    return mapping;
  }
};

template <>
struct TransferTypeJson<EcParametersGetApiModel> {
  static const auto& Mapping() {
    namespace json = platform::json;
    static const auto mapping = json::Record<EcParametersGetApiModel>(
        json::Field("ecCurveOid", json::String(), &EcParametersGetApiModel::EcCurveOid));
    return mapping;
  }
};

template <>
struct TransferTypeJson<MldsaParametersGetApiModel> {
  static const auto& Mapping() {
    namespace json = platform::json;
    static const auto mapping = json::Record<MldsaParametersGetApiModel>(
        json::Field("parameterSet", json::String(), &MldsaParametersGetApiModel::ParameterSet));
    return mapping;
  }
};

template <>
struct TransferTypeJson<MySigningPolicyGetApiModel> {
  static const auto& Mapping() {
    namespace json = platform::json;
    using M = MySigningPolicyGetApiModel;
    static const auto mapping = json::Record<M>(
        json::Field("signingPolicySlug", json::String(), &M::SigningPolicySlug),
        json::Field("projectSlug", json::String(), &M::ProjectSlug),
        json::Field("keySizeInBits", json::Integer<std::int32_t>(), &M::KeySizeInBits),
        json::Field("rsaParameters", json::NestedRecord(TransferTypeJson<RsaParametersGetApiModel>::Mapping()),
                    &M::RsaParameters),
        json::Field("ecParameters", json::NestedRecord(TransferTypeJson<EcParametersGetApiModel>::Mapping()),
                    &M::EcParameters),
        json::Field("mldsaParameters", json::NestedRecord(TransferTypeJson<MldsaParametersGetApiModel>::Mapping()),
                    &M::MldsaParameters),
        json::Field("signingPolicyId", json::GuidText(), &M::SigningPolicyId),
        json::Field("certificateBytes", json::String(), &M::CertificateBytes),
        json::Field("keyType", json::String(), &M::KeyType),
        json::Field("publicKeyBytes", json::String(), &M::PublicKeyBytes),
        json::Field("certificateType", kCertificateTypeJson, &M::CertificateType));
    return mapping;
  }
};

template <>
struct TransferTypeJson<MySigningPoliciesGetApiModel> {
  static const auto& Mapping() {
    namespace json = platform::json;
    static const auto policies =
        json::List<decltype(json::NestedRecord(TransferTypeJson<MySigningPolicyGetApiModel>::Mapping()))>{
            json::NestedRecord(TransferTypeJson<MySigningPolicyGetApiModel>::Mapping())};
    static const auto mapping = json::Record<MySigningPoliciesGetApiModel>(json::Field(
        "signingPolicies", json::DefaultWhenMissing(policies, std::vector<MySigningPolicyGetApiModel>{}),
        &MySigningPoliciesGetApiModel::SigningPolicies));
    return mapping;
  }
};

template <>
struct TransferTypeJson<ApiClient::ProblemDetails> {
  static const auto& Mapping() {
    namespace json = platform::json;
    using P = ApiClient::ProblemDetails;
    static const auto mapping = json::Record<P>(
        json::Field("type", json::String(), &P::Type), json::Field("title", json::String(), &P::Title),
        json::Field("status", json::Optional<json::Integer<std::int32_t>>(), &P::Status),
        json::Field("detail", json::String(), &P::Detail), json::Field("instance", json::String(), &P::Instance),
        json::ExtensionMembers(&P::AdditionalProperties));
    return mapping;
  }
};

struct CryptoProviderFrontendClientJsonMetadata {
  // The compact JSON text of a transfer type.
  template <class T>
  static std::string Serialize(const T& value) {
    return TransferTypeJson<T>::Mapping().Serialize(value, platform::json::Layout::Compact);
  }
  // Reads a transfer type; the document null gives no value. Throws JsonException.
  template <class T>
  static std::optional<T> Deserialize(std::string_view text) {
    return TransferTypeJson<T>::Mapping().Deserialize(text);
  }
  // The problem document as the log lines show it: compact JSON, the five named members first.
  static std::string ProblemDetails(const ApiClient::ProblemDetails& value) { return Serialize(value); }
  // The hash-signing request as the Trace dump shows it.
  static std::string SigningRequestsSignHashApiModel(const ApiClient::SigningRequestsSignHashApiModel& value) {
    return Serialize(value);
  }
};

}  // namespace Trevasko::Application::Clients::ApiClient
