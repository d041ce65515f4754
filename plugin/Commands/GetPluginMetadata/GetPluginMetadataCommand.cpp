#include "plugin/Commands/GetPluginMetadata/GetPluginMetadataCommand.hpp"

#include "BuildInfo.hpp"
#include "base/configuration/Utilities/VersionUtility.hpp"
#include "platform/Activity.hpp"
#include "platform/Console.hpp"
#include "platform/Exception.hpp"
#include "plugin/SupportedContractVersions.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::GetPluginMetadata {
namespace {
// Puts the separator before each item except the first: {"a", "b"} gives "[a, b]", and an empty
// list gives "[]".
std::string JoinList(const std::vector<std::string>& items) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i];
  return text + "]";
}
}  // namespace

// Each check passes its own field name, so a failure tells which part was missing.
GetPluginMetadataCommandOutputDto::GetPluginMetadataCommandOutputDto(
    std::optional<std::string> name, std::optional<std::string> description, std::optional<std::string> version,
    std::optional<std::string> url, std::optional<std::vector<std::string>> supportedContractVersions,
    std::optional<std::vector<std::string>> capabilities)
    : name_(platform::ThrowIfNull(std::move(name), "Name")),
      description_(platform::ThrowIfNull(std::move(description), "Description")),
      version_(platform::ThrowIfNull(std::move(version), "Version")),
      url_(platform::ThrowIfNull(std::move(url), "Url")),
      supportedContractVersions_(platform::ThrowIfNull(std::move(supportedContractVersions), "SupportedContractVersions")),
      capabilities_(platform::ThrowIfNull(std::move(capabilities), "Capabilities")) {}

// Unlike the signature DTOs, this one spells out its list entries through JoinList. The text is
// assembled by hand, so a new member has to be added here too.
std::string GetPluginMetadataCommandOutputDto::ToString() const {
  return "GetPluginMetadataCommandOutputDto { Name = " + name_ + ", Description = " + description_ +
         ", Version = " + version_ + ", Url = " + url_ + ", SupportedContractVersions = " +
         JoinList(supportedContractVersions_) + ", Capabilities = " + JoinList(capabilities_) + " }";
}

GetPluginMetadataCommand::GetPluginMetadataCommand(std::shared_ptr<platform::logging::ILogger> log)
    : log_(platform::ThrowIfNull(std::move(log), "log")) {}

void GetPluginMetadataCommand::Execute() {
  platform::Activity activity("Notation.GetPluginMetadata");
  GetPluginMetadataCommandOutputDto output(
      "trevasko", "Trevasko.CryptoProviders.Notation - the Trevasko notation plugin",
      BaseLibrary::Utilities::VersionUtility::GetThreePartVersionString(),
      std::string("https://") + BuildInfo::kDocumentationHost + "/redirects/notation-plugin",
      Notation::SupportedContractVersions(), std::vector<std::string>{"SIGNATURE_GENERATOR.RAW"});
  std::string outputJson = kGetPluginMetadataCommandOutputJsonMetadata.Serialize(output, platform::json::Layout::Indented);
  log_->LogDebug("Output JSON: {OutputJson}", outputJson);
  platform::Console::WriteStdout(outputJson);
}

}  // namespace Trevasko::CryptoProviders::Notation::Commands::GetPluginMetadata
