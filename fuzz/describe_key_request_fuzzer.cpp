// The "describe-key" request document.

#include "fuzz/RecordRoundTrip.hpp"
#include "plugin/Commands/DescribeKey/DescribeKeyCommandInputDto.hpp"

using Trevasko::CryptoProviders::Notation::Commands::DescribeKey::kDescribeKeyCommandInputJsonMetadata;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ExpectFailures([&] {
    const auto request = kDescribeKeyCommandInputJsonMetadata.Deserialize(fuzz::Text(data, size));
    if (!request) return;
    (void)request->ToString();
    fuzz::CheckRecordRoundTrip(kDescribeKeyCommandInputJsonMetadata, *request);
  });
  return 0;
}
