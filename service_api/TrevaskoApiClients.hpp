/*
 * Ties each area number to a name, an interface and a client class at compile time. The position
 * in the name list is the area number, and TrevaskoApiClientAreaTypes turns that number into the
 * pair of types that the registration adds to the container. The generic templates serve the areas
 * without operations, and two specializations put in the clients that have some. The aliases at
 * the end give the generic instances readable names.
 */
#pragma once

// The eighteen client areas of the service API, in registration order. Only Cryptoki and
// SigningRequests have operations; every other area is one instance of a generic client with
// an empty interface, registered and resolvable like the other two.

#include <array>
#include <cstddef>
#include <string_view>

#include "service_api/CryptokiTrevaskoApiClient.hpp"
#include "service_api/SigningRequestsTrevaskoApiClient.hpp"
#include "service_api/TrevaskoApiClientBase.hpp"

namespace Trevasko::Application::Clients::ApiClient {

// The order matters: the constants and aliases below refer to areas by position. Inserting a name
// in the middle shifts those behind it, and the aliases with their literal numbers have to be
// renumbered by hand. The size is fixed too: too many names fail to compile, but too few leave
// empty names at the end.
inline constexpr std::array<std::string_view, 18> kTrevaskoApiClientAreas = {
    "ArtifactConfigurations", "AuditLogs",      "Certificates",     "CIUsers",          "Connectors",
    "PipelineConnector",      "Cryptoki",       "HealthCheck",      "InteractiveUsers", "Meta",
    "Organization",           "PipelinePolicies", "Projects",       "SigningPolicies",  "SigningRequests",
    "TrustedBuildSystems",    "UserGroups",     "Users"};

// Counted from zero: "ArtifactConfigurations" is 0, "PipelineConnector" is 5, so "Cryptoki" is 6.
inline constexpr std::size_t kCryptokiArea = 6;
inline constexpr std::size_t kSigningRequestsArea = 14;
// Reordering the list without adapting the two constants stops the build here. The numbers in the
// aliases have no such check.
static_assert(kTrevaskoApiClientAreas[kCryptokiArea] == "Cryptoki");
static_assert(kTrevaskoApiClientAreas[kSigningRequestsArea] == "SigningRequests");

// The interface of an area without operations.
template <std::size_t Area>
class ITrevaskoApiClientArea {
 public:
  // Virtual, so that a client can be deleted through a pointer to its interface.
  virtual ~ITrevaskoApiClientArea() = default;
  // ITrevaskoApiClientArea<7>::kAreaName, for example, is "HealthCheck".
  static constexpr std::string_view kAreaName = kTrevaskoApiClientAreas[Area];
};

// The client of an area without operations.
template <std::size_t Area>
class TrevaskoApiClientArea final : public TrevaskoApiClientBase, public ITrevaskoApiClientArea<Area> {
 public:
  using TrevaskoApiClientBase::TrevaskoApiClientBase;
};

// The interface and class of each area.
template <std::size_t Area>
struct TrevaskoApiClientAreaTypes {
  // The condition depends on Area, so it is tested only when this primary template is
  // instantiated. It fires if one of the two specializations below is gone, instead of quietly
  // giving that area a client without operations.
  static_assert(Area != kCryptokiArea && Area != kSigningRequestsArea);
  using Interface = ITrevaskoApiClientArea<Area>;
  using Class = TrevaskoApiClientArea<Area>;
};
// A specialization has to be declared before the first use that would instantiate the primary
// template for the same number, so it belongs here, ahead of the registration code.
template <>
struct TrevaskoApiClientAreaTypes<kCryptokiArea> {
  using Interface = ICryptokiTrevaskoApiClient;
  using Class = CryptokiTrevaskoApiClient;
};
// The aliases below leave out 6 and 14, because the client names of these two areas already belong
// to types of their own.
template <>
struct TrevaskoApiClientAreaTypes<kSigningRequestsArea> {
  using Interface = ISigningRequestsTrevaskoApiClient;
  using Class = SigningRequestsTrevaskoApiClient;
};

using IArtifactConfigurationsTrevaskoApiClient = ITrevaskoApiClientArea<0>;
using ArtifactConfigurationsTrevaskoApiClient = TrevaskoApiClientArea<0>;
using IAuditLogsTrevaskoApiClient = ITrevaskoApiClientArea<1>;
using AuditLogsTrevaskoApiClient = TrevaskoApiClientArea<1>;
using ICertificatesTrevaskoApiClient = ITrevaskoApiClientArea<2>;
using CertificatesTrevaskoApiClient = TrevaskoApiClientArea<2>;
using ICIUsersTrevaskoApiClient = ITrevaskoApiClientArea<3>;
using CIUsersTrevaskoApiClient = TrevaskoApiClientArea<3>;
using IConnectorsTrevaskoApiClient = ITrevaskoApiClientArea<4>;
using ConnectorsTrevaskoApiClient = TrevaskoApiClientArea<4>;
using IPipelineConnectorTrevaskoApiClient = ITrevaskoApiClientArea<5>;
using PipelineConnectorTrevaskoApiClient = TrevaskoApiClientArea<5>;
using IHealthCheckTrevaskoApiClient = ITrevaskoApiClientArea<7>;
using HealthCheckTrevaskoApiClient = TrevaskoApiClientArea<7>;
using IInteractiveUsersTrevaskoApiClient = ITrevaskoApiClientArea<8>;
using InteractiveUsersTrevaskoApiClient = TrevaskoApiClientArea<8>;
using IMetaTrevaskoApiClient = ITrevaskoApiClientArea<9>;
using MetaTrevaskoApiClient = TrevaskoApiClientArea<9>;
using IOrganizationTrevaskoApiClient = ITrevaskoApiClientArea<10>;
using OrganizationTrevaskoApiClient = TrevaskoApiClientArea<10>;
using IPipelinePoliciesTrevaskoApiClient = ITrevaskoApiClientArea<11>;
using PipelinePoliciesTrevaskoApiClient = TrevaskoApiClientArea<11>;
using IProjectsTrevaskoApiClient = ITrevaskoApiClientArea<12>;
using ProjectsTrevaskoApiClient = TrevaskoApiClientArea<12>;
using ISigningPoliciesTrevaskoApiClient = ITrevaskoApiClientArea<13>;
using SigningPoliciesTrevaskoApiClient = TrevaskoApiClientArea<13>;
using ITrustedBuildSystemsTrevaskoApiClient = ITrevaskoApiClientArea<15>;
using TrustedBuildSystemsTrevaskoApiClient = TrevaskoApiClientArea<15>;
using IUserGroupsTrevaskoApiClient = ITrevaskoApiClientArea<16>;
using UserGroupsTrevaskoApiClient = TrevaskoApiClientArea<16>;
using IUsersTrevaskoApiClient = ITrevaskoApiClientArea<17>;
using UsersTrevaskoApiClient = TrevaskoApiClientArea<17>;

}  // namespace Trevasko::Application::Clients::ApiClient
