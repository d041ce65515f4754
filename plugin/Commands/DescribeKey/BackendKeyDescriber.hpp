#pragma once

#include "plugin/Commands/DescribeKey/IKeyDescriber.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::DescribeKey {

// Describes the key of a communication channel from the certificate in its input file.
class BackendKeyDescriber final : public IKeyDescriber {
 public:
  DescribeKeyCommandOutputDto Execute(const DescribeKeyCommandInputDto& input) override;
};

}  // namespace Trevasko::CryptoProviders::Notation::Commands::DescribeKey
