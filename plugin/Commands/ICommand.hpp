#pragma once

namespace Trevasko::CryptoProviders::Notation::Commands {

// One of the three commands of the plugin contract.
class ICommand {
 public:
  virtual ~ICommand() = default;
  virtual void Execute() = 0;
};

}  // namespace Trevasko::CryptoProviders::Notation::Commands
