/*
 * Answers a key description without contacting a service: the channel input supplies the
 * certificate, and its algorithm group, size and optional curve decide the key spec.
 */
#include "plugin/Commands/DescribeKey/BackendKeyDescriber.hpp"

#include "base/clients/CommunicationChannels/CommunicationChannel.hpp"
#include "plugin/Commands/BackendChannelInput.hpp"
#include "plugin/Commands/KeySpecFactory.hpp"

namespace Trevasko::CryptoProviders::Notation::Commands::DescribeKey {

DescribeKeyCommandOutputDto BackendKeyDescriber::Execute(const DescribeKeyCommandInputDto& input) {
  const auto channelInput = ReadBackendChannelInput(input.KeyId());
  const auto& certificate = channelInput.Certificate();
  std::optional<std::string> curveOid;
  // The curve stays empty for a certificate without ECDSA data, such as an RSA one.
  if (certificate.EcdsaKeyInfo()) curveOid = certificate.EcdsaKeyInfo()->CurveOid();
  return DescribeKeyCommandOutputDto(input.KeyId(),
                                     KeySpecFactory::Create(certificate.KeyAlgorithmGroup(), certificate.KeySizeInBits(), curveOid));
}

}  // namespace Trevasko::CryptoProviders::Notation::Commands::DescribeKey
