#pragma once

#include <memory>

#include "platform/logging/Logger.hpp"
#include "plugin/Commands/DescribeKey/IKeyDescriber.hpp"
#include "plugin/Commands/ICommand.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::DescribeKey {

// "describe-key": reads the request from standard input, lets the describer of the key id's mode
// answer it and writes the response to standard output. Failures propagate unchanged; nothing
// reaches standard output unless the whole request succeeded.
class DescribeKeyCommand final : public ICommand {
 public:
  static constexpr const char* kLoggerCategory = "Trevasko.CryptoProviders.Notation.Commands.DescribeKey.DescribeKeyCommand";

  DescribeKeyCommand(std::shared_ptr<IKeyDescriber> frontendKeyDescriber, std::shared_ptr<IKeyDescriber> backendKeyDescriber,
                     std::shared_ptr<platform::logging::ILogger> log);

  void Execute() override;

 private:
  std::shared_ptr<IKeyDescriber> frontendKeyDescriber_;
  std::shared_ptr<IKeyDescriber> backendKeyDescriber_;
  std::shared_ptr<platform::logging::ILogger> log_;
};

}  // namespace Trevasko::CryptoProviders::Notation::Commands::DescribeKey
