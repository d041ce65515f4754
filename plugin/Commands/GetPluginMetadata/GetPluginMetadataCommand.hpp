/*
 * Declares the metadata response, its JSON mapping and the command that emits it. The command
 * creates the DTO itself on each run and passes it through the mapping, so the logger is all that
 * has to be injected. The mapping reads the DTO through its accessors, which keeps the member
 * names independent of the JSON names.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/JsonMapping.hpp"
#include "platform/logging/Logger.hpp"
#include "plugin/Commands/ICommand.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::GetPluginMetadata {

// All six parts are mandatory: the constructor takes optionals, but the members are plain values,
// so readers need no check for a missing one.
class GetPluginMetadataCommandOutputDto {
 public:
  GetPluginMetadataCommandOutputDto(std::optional<std::string> name, std::optional<std::string> description,
                                    std::optional<std::string> version, std::optional<std::string> url,
                                    std::optional<std::vector<std::string>> supportedContractVersions,
                                    std::optional<std::vector<std::string>> capabilities);

  const std::string& Name() const { return name_; }
  const std::string& Description() const { return description_; }
  const std::string& Version() const { return version_; }
  const std::string& Url() const { return url_; }
  const std::vector<std::string>& SupportedContractVersions() const { return supportedContractVersions_; }
  const std::vector<std::string>& Capabilities() const { return capabilities_; }

  // The lists are compared in order, so the same capabilities in another sequence count as
  // different.
  bool operator==(const GetPluginMetadataCommandOutputDto&) const = default;
  std::string ToString() const;

 private:
  // The members are declared in the order of the constructor's initializers, which is the order in
  // which they are set and checked: of several missing parts, the first one listed is reported.
  std::string name_, description_, version_, url_;
  std::vector<std::string> supportedContractVersions_, capabilities_;
};

// The quoted names are what the caller reads, so they must stay as they are when an accessor is
// renamed. Both lists are written as JSON arrays of strings.
inline const auto kGetPluginMetadataCommandOutputJsonMetadata = platform::json::Record<GetPluginMetadataCommandOutputDto>(
    platform::json::Field("name", platform::json::String(), &GetPluginMetadataCommandOutputDto::Name),
    platform::json::Field("description", platform::json::String(), &GetPluginMetadataCommandOutputDto::Description),
    platform::json::Field("version", platform::json::String(), &GetPluginMetadataCommandOutputDto::Version),
    platform::json::Field("url", platform::json::String(), &GetPluginMetadataCommandOutputDto::Url),
    platform::json::Field("supportedContractVersions", platform::json::List<platform::json::String>(),
                          &GetPluginMetadataCommandOutputDto::SupportedContractVersions),
    platform::json::Field("capabilities", platform::json::List<platform::json::String>(),
                          &GetPluginMetadataCommandOutputDto::Capabilities));

// Describes the plugin; reads nothing from standard input.
class GetPluginMetadataCommand final : public ICommand {
 public:
  // Explicit, so that a logger pointer is not silently converted to a command; a null logger is
  // refused here rather than at the first log call.
  explicit GetPluginMetadataCommand(std::shared_ptr<platform::logging::ILogger> log);
  void Execute() override;

  // Being inline, this is one string object shared by all translation units that include the
  // header.
  static inline const std::string kLoggerCategory =
      "Trevasko.CryptoProviders.Notation.Commands.GetPluginMetadata.GetPluginMetadataCommand";

 private:
  std::shared_ptr<platform::logging::ILogger> log_;
};

}  // namespace Trevasko::CryptoProviders::Notation::Commands::GetPluginMetadata
