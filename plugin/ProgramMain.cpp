// The composition root: the process entry of the plugin.
#include <memory>

#include "base/clients/Backend/ICryptoProviderBackendClient.hpp"
#include "BuildInfo.hpp"
#include "base/clients/Backend/ServiceCollectionExtensions.hpp"
#include "base/clients/Frontend/ICryptoProviderFrontendClient.hpp"
#include "base/clients/Frontend/ServiceCollectionExtensions.hpp"
#include "base/clients/UserAgentInformation.hpp"
#include "base/configuration/CryptoProviderConfigurationBuilder.hpp"
#include "base/configuration/Logging/ServiceCollectionExtensions.hpp"
#include "base/configuration/Utilities/VersionUtility.hpp"
#include "platform/Activity.hpp"
#include "platform/Console.hpp"
#include "platform/ServiceContainer.hpp"
#include "plugin/Commands/CommandProvider.hpp"
#include "plugin/Program.hpp"
#include "plugin/Utilities/DisposableCryptoProviderFrontendClient.hpp"

namespace Trevasko::CryptoProviders::Notation {

using BaseLibrary::Configuration::CryptoProviderConfigurationBuilder;
using BaseLibrary::Configuration::CryptoProviderOptions;
using BaseLibrary::Configuration::CryptoProviderOptionsPtr;
using Commands::CommandProvider;
using Commands::FrontendApiClientFactory;
using ErrorHandling::ErrorCodes;

namespace {
constexpr const char* kLogFileName = "Trevasko.CryptoProviders.Notation.txt";

// The warning line on standard error after a request that succeeded. The response is out
// already: a warning that cannot be written is no reason to report a failure now.
void WriteConfigurationWarning(const std::string& warning) {
  try {
    platform::Console::WriteStderr(warning + "\n");
  } catch (...) {
  }
}

// The frontend-client factory of the process: for each request, a container of its own with the
// logging set-up of the start-up options (a request's pluginConfig never changes logging; both
// set-ups write to the same log file) and the frontend client over the request's options.
std::shared_ptr<FrontendApiClientFactory> CreateFrontendApiClientFactory(const CryptoProviderOptionsPtr& options,
                                                                         const std::string& logFileName) {
  return std::make_shared<FrontendApiClientFactory>(
      [options, logFileName](const CryptoProviderOptionsPtr& requestOptions)
          -> std::shared_ptr<Utilities::DisposableCryptoProviderFrontendClient> {
        platform::ServiceCollection services;
        BaseLibrary::Logging::ServiceCollectionExtensions::AddCryptoProviderLogging(services, logFileName, options);
        const BaseLibrary::Clients::UserAgentInformation userAgentInformation(
            "Trevasko.CryptoProviders.Notation", BaseLibrary::Utilities::VersionUtility::GetThreePartVersionString(),
            BaseLibrary::Clients::UserAgentInformation::Libraries{});
        BaseLibrary::Clients::Frontend::ServiceCollectionExtensions::AddCryptoProviderFrontendClient(
            services, userAgentInformation, requestOptions);
        std::unique_ptr<platform::ServiceProvider> provider = services.BuildServiceProvider();
        auto apiClient = provider->GetRequiredService<BaseLibrary::Clients::Frontend::ICryptoProviderFrontendClient>();
        return std::make_shared<Utilities::DisposableCryptoProviderFrontendClient>(std::move(apiClient), std::move(provider));
      });
}

}  // namespace

BaseLibrary::Clients::UserAgentInformation Program::GetUserAgentInformation() {
  return BaseLibrary::Clients::UserAgentInformation("notation-trevasko", std::string(BuildInfo::kVersion),
                                                    BaseLibrary::Clients::UserAgentInformation::Libraries{});
}

int Program::Main(const std::vector<std::string>& args) {
  // Notation reads the whole of standard error as the error document when the plugin fails, so
  // the deprecation warning may stand there only after a success; after a failure it goes to
  // the log instead, where logging runs.
  std::optional<std::string> deprecationWarning;
  try {
    platform::Activity activity("Notation");
    CryptoProviderOptionsPtr options = CryptoProviderConfigurationBuilder::Load(deprecationWarning);

    platform::ServiceCollection services;
    BaseLibrary::Logging::ServiceCollectionExtensions::AddCryptoProviderLogging(services, kLogFileName, options);
    services.AddTransient<const CryptoProviderOptions>([options](platform::ServiceProvider&) { return options; });
    auto frontendApiClientFactory = CreateFrontendApiClientFactory(options, kLogFileName);
    services.AddTransient<FrontendApiClientFactory>(
        [frontendApiClientFactory](platform::ServiceProvider&) { return frontendApiClientFactory; });
    BaseLibrary::Clients::Backend::ServiceCollectionExtensions::AddCryptoProviderBackendClient(
        services, GetUserAgentInformation(), options);
    services.AddTransient<CommandProvider>([](platform::ServiceProvider& provider) {
      return std::make_shared<CommandProvider>(
          provider.GetRequiredService<const CryptoProviderOptions>(), provider.GetRequiredService<FrontendApiClientFactory>(),
          provider.GetRequiredService<BaseLibrary::Clients::Backend::ICryptoProviderBackendClient>(),
          provider.GetRequiredService<platform::logging::ILoggerFactory>());
    });
    services.AddTransient<Program>([](platform::ServiceProvider& provider) {
      return std::make_shared<Program>(
          provider.GetRequiredService<CommandProvider>(),
          provider.GetRequiredService<platform::logging::ILoggerFactory>()->CreateLogger(Program::kLoggerCategory));
    });

    int exitCode = 1;
    {
      // The container is disposed on every path; a failure of the request continues after it.
      std::unique_ptr<platform::ServiceProvider> provider = services.BuildServiceProvider();
      std::shared_ptr<Program> program = provider->GetRequiredService<Program>();
      exitCode = program->Run(args);
      if (exitCode != 0 && deprecationWarning) program->LogConfigurationWarning(*deprecationWarning);
      program.reset();
      provider->Dispose();
    }
    activity.Stop();
    if (exitCode == 0 && deprecationWarning) WriteConfigurationWarning(*deprecationWarning);
    return exitCode;
  } catch (...) {
    std::string message = platform::MessageOf(std::current_exception());
    try {
      WriteError(ErrorCodes::Error, message);
    } catch (...) {
      // Nothing is left to report to: the exit code says it.
    }
    return 1;
  }
}

}  // namespace Trevasko::CryptoProviders::Notation
