/*
 * Runs one describe-key request from standard input to standard output. Execute reads the whole
 * JSON text, checks its contract version, deserializes it, picks one of the two describers by the
 * key id and the current mode, and writes the describer's answer as indented JSON.
 */
#include "plugin/Commands/DescribeKey/DescribeKeyCommand.hpp"

#include "base/configuration/Utilities/ObjectExtensions.hpp"
#include "platform/Activity.hpp"
#include "platform/Console.hpp"
#include "platform/Exception.hpp"
#include "plugin/Utilities/ApiTokenRedaction.hpp"
#include "plugin/Utilities/ContractVersionUtility.hpp"
#include "plugin/Utilities/ModeUtility.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::DescribeKey {

using platform::logging::LogLevel;

// A null dependency fails here, at construction, and not in the middle of a request.
DescribeKeyCommand::DescribeKeyCommand(std::shared_ptr<IKeyDescriber> frontendKeyDescriber,
                                       std::shared_ptr<IKeyDescriber> backendKeyDescriber,
                                       std::shared_ptr<platform::logging::ILogger> log)
    : frontendKeyDescriber_(platform::ThrowIfNull(std::move(frontendKeyDescriber), "frontendKeyDescriber")),
      backendKeyDescriber_(platform::ThrowIfNull(std::move(backendKeyDescriber), "backendKeyDescriber")),
      log_(platform::ThrowIfNull(std::move(log), "log")) {}

void DescribeKeyCommand::Execute() {
  platform::Activity activity("Notation.DescribeKey");

  const std::string inputJson = platform::Console::ReadAllStdin();
  // The level is tested first so that the redaction work is done only when the trace text is
  // wanted. The raw input must not be logged, as it can carry an API token.
  if (log_->IsEnabled(LogLevel::Trace))
    log_->LogTrace("Input JSON: {InputJson}", Utilities::ApiTokenRedaction::RedactInputJson(inputJson));

  // The version is checked on the raw text before deserialization, so an incompatible request is
  // reported as such and not as a malformed document.
  const std::string contractVersion = Utilities::ContractVersionUtility::CheckCompatibility(inputJson);
  log_->LogDebug("Using contract version '{ContractVersion}'", contractVersion);

  const std::optional<DescribeKeyCommandInputDto> inputDto = kDescribeKeyCommandInputJsonMetadata.Deserialize(inputJson, Utilities::kNotationDocumentReadOptions);
  const DescribeKeyCommandInputDto& input = TREVASKO_ASSERT_NOT_NULL(inputDto);

  const auto describer =
      Utilities::ModeUtility::ChooseImplementationForCurrentMode(input.KeyId(), frontendKeyDescriber_, backendKeyDescriber_);
  const DescribeKeyCommandOutputDto output = describer->Execute(input);

  // The answer is serialized in full before any of it is written, so a serialization failure
  // leaves standard output empty.
  const std::string outputJson = kDescribeKeyCommandOutputJsonMetadata.Serialize(output, platform::json::Layout::Indented);
  log_->LogDebug("Output JSON: {OutputJson}", outputJson);
  platform::Console::WriteStdout(outputJson);
}

}  // namespace Trevasko::CryptoProviders::Notation::Commands::DescribeKey
