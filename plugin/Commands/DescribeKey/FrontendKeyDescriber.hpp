#pragma once

#include <memory>

#include "base/configuration/CryptoProviderOptions.hpp"
#include "platform/logging/Logger.hpp"
#include "plugin/Commands/DescribeKey/IKeyDescriber.hpp"
#include "plugin/Commands/FrontendApiClientFactory.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::DescribeKey {

// Frontend mode: the key id "<ProjectSlug>/<SigningPolicySlug>" names a signing policy of the
// service, which is looked up with a frontend client built for this request's options.
class FrontendKeyDescriber final : public IKeyDescriber {
 public:
  static constexpr const char* kLoggerCategory =
      "Trevasko.CryptoProviders.Notation.Commands.DescribeKey.FrontendKeyDescriber";

  FrontendKeyDescriber(BaseLibrary::Configuration::CryptoProviderOptionsPtr options,
                       std::shared_ptr<FrontendApiClientFactory> apiClientFactory,
                       std::shared_ptr<platform::logging::ILogger> log);

  DescribeKeyCommandOutputDto Execute(const DescribeKeyCommandInputDto& input) override;

 private:
  BaseLibrary::Configuration::CryptoProviderOptionsPtr options_;
  std::shared_ptr<FrontendApiClientFactory> apiClientFactory_;
  std::shared_ptr<platform::logging::ILogger> log_;
};

}  // namespace Trevasko::CryptoProviders::Notation::Commands::DescribeKey
