#include "plugin/Program.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "base/clients/ClientExceptions.hpp"
#include "base/configuration/Utilities/VersionUtility.hpp"
#include "platform/Console.hpp"
#include "platform/Exception.hpp"
#include "platform/SecretRegistry.hpp"
#include "plugin/Commands/CommandProvider.hpp"
#include "plugin/Commands/GetPluginMetadata/GetPluginMetadataCommand.hpp"
#include "plugin/ErrorHandling/ErrorDto.hpp"
#include "plugin/ErrorHandling/ExceptionHandler.hpp"
#include "plugin/ErrorHandling/NotationException.hpp"
#include "plugin/SupportedContractVersions.hpp"

namespace Trevasko::CryptoProviders::Notation {

using ErrorHandling::ErrorCodes;
using ErrorHandling::NotationException;

namespace {

// The class name of a command without its namespace.
std::string CommandTypeName(const Commands::ICommand& command) {
  // The demangler allocates its result with malloc, hence the deleter std::free. If it fails, the
  // raw type name is used instead.
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(typeid(command).name(), nullptr, nullptr, &status),
                                                   std::free);
  std::string name = status == 0 && demangled ? demangled.get() : typeid(command).name();
  // Cuts after the last "::", so "A::B::Foo" gives "Foo"; a name without colons stays whole.
  auto colons = name.rfind("::");
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

}  // namespace

Program::Program(std::shared_ptr<Commands::CommandProvider> commandProvider, std::shared_ptr<platform::logging::ILogger> log)
    : commandProvider_(platform::ThrowIfNull(std::move(commandProvider), "commandProvider")),
      log_(platform::ThrowIfNull(std::move(log), "log")) {}

const std::vector<std::string>& Program::SupportedContractVersions() { return Notation::SupportedContractVersions(); }

int Program::Run(const std::vector<std::string>& args) {
  std::exception_ptr failure;
  try {
    log_->LogInformation("Trevasko.CryptoProviders.Notation {Version}",
                         BaseLibrary::Utilities::VersionUtility::GetThreePartVersionString());
    // No argument and two or more arguments are refused alike, with the same text.
    if (args.size() != 1) throw NotationException("No command specified.", ErrorCodes::ValidationError);
    auto command = commandProvider_->GetCommand(args[0]);
    log_->LogInformation("Executing command '{CommandType}'", CommandTypeName(*command));
    command->Execute();
    return 0;
  } catch (...) {
    // The exception_ptr keeps the exception alive after the catch block ends.
    failure = std::current_exception();
  }
  // Outside the guarded region: a failure while logging or writing here leaves Run.
  HandleFailure(failure);
  return 1;
}

void Program::HandleFailure(const std::exception_ptr& failure) {
  // The lambdas capture this text and the failure by reference, which holds because Handle runs
  // them before it returns.
  const std::string message = platform::MessageOf(failure);
  ErrorHandling::ExceptionHandler::Handle(
      failure,
      [&] {
        log_->LogCritical(failure, message);
        WriteError(ErrorCodes::ValidationError, message);
      },
      [&](ErrorCodes code) {
        log_->LogCritical(failure, message);
        WriteError(code, message);
      },
      [&] {
        log_->LogCritical(failure, message);
        WriteError(ErrorCodes::ValidationError, message);
      },
      [&](const ErrorHandling::ExceptionHandler::ProblemDetailsPtr& problemDetails, std::optional<int> statusCode,
          ErrorCodes code) {
        if (problemDetails) {
          // The handler receives only the parsed details, so their JSON text for the log is
          // fetched from the exception itself.
          const auto* withProblem =
              dynamic_cast<const BaseLibrary::Clients::CryptoProviderClientProblemDetailsException*>(
                  platform::PeekException(failure));
          log_->LogCritical(failure, "Trevasko API call failed (status code: {StatusCode}), ProblemDetails: {ProblemDetails}).",
                            statusCode, withProblem ? withProblem->ProblemDetailsJson() : std::string());
        } else {
          log_->LogCritical(failure, "Trevasko API call failed (status code: {StatusCode}).", statusCode);
        }
        // With a status, the document gets a fixed sentence and the code chosen by
        // ExceptionHandler, for example AccessDenied for 403. Without one, the exception's own
        // message is the only explanation left.
        if (statusCode) {
          WriteError(code, "Trevasko API call failed with status code " + std::to_string(*statusCode) + ".");
        } else {
          log_->LogCritical(failure, "Trevasko API call failed.");
          WriteError(ErrorCodes::Error, message);
        }
      },
      [&](std::optional<int> lastStatusCode) {
        const std::string statusText = lastStatusCode ? std::to_string(*lastStatusCode) : "<none yet>";
        log_->LogCritical(failure,
                          "Trevasko API call failed because the total timeout has been reached (last HTTP status code: "
                          "{StatusCode}).",
                          statusText);
        if (lastStatusCode == 429) {
          WriteError(ErrorCodes::Throttled, "Trevasko API call has been throttled with status code 429.");
        } else {
          WriteError(ErrorCodes::Timeout,
                     "Trevasko API call failed because the total timeout has been reached (last HTTP status code: " +
                         statusText + ").");
        }
      },
      [&] {
        log_->LogCritical(failure, "An unexpected error occurred.");
        WriteError(ErrorCodes::Error, message);
      });
}

void Program::LogConfigurationWarning(const std::string& warning) {
  // The warning goes in as the value of a placeholder, not as the message template.
  log_->LogWarning("{ConfigurationWarning}", warning);
}

// Uses no member, so it can also report a failure that happens before a Program exists, as Main
// does.
void Program::WriteError(ErrorCodes errorCode, const std::string& errorMessage) {
  ErrorHandling::ErrorDto dto(errorCode, errorMessage);
  // Masking works on the finished JSON text, so it must stay the last step before the output.
  platform::Console::WriteStderr(platform::SecretRegistry::MaskJson(
      ErrorHandling::kErrorCodeJsonMetadata.Serialize(dto, platform::json::Layout::Indented)));
}

}  // namespace Trevasko::CryptoProviders::Notation
