#pragma once

#include "plugin/Commands/DescribeKey/DescribeKeyCommandInputDto.hpp"
#include "plugin/Commands/DescribeKey/DescribeKeyCommandOutputDto.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::DescribeKey {

// Answers a "describe-key" request in one mode (frontend: the service's signing policy;
// backend: a communication channel).
class IKeyDescriber {
 public:
  virtual ~IKeyDescriber() = default;
  virtual DescribeKeyCommandOutputDto Execute(const DescribeKeyCommandInputDto& input) = 0;
};

}  // namespace Trevasko::CryptoProviders::Notation::Commands::DescribeKey
