#pragma once

#include "platform/json/JsonMapping.hpp"

namespace Trevasko::Application::Clients::ApiClient {

// The kind of a signing policy's certificate.
enum class CertificateType : int { X509 = 0, GpgKey = 1 };

// Written as the member name; read from a member name in any letter case or a JSON number.
inline const platform::json::Enum<CertificateType> kCertificateTypeJson{
    {{CertificateType::X509, "X509"}, {CertificateType::GpgKey, "GpgKey"}},
    platform::json::EnumText::NameAnyCase,
    "Trevasko.Application.Clients.ApiClient.CertificateType"};

}  // namespace Trevasko::Application::Clients::ApiClient
