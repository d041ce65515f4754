// The "generate-signature" request document.

#include "fuzz/RecordRoundTrip.hpp"
#include "plugin/Commands/GenerateSignature/GenerateSignatureCommandInputDto.hpp"

using Trevasko::CryptoProviders::Notation::Commands::GenerateSignature::kGenerateSignatureCommandInputJsonMetadata;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ExpectFailures([&] {
    const auto request = kGenerateSignatureCommandInputJsonMetadata.Deserialize(fuzz::Text(data, size));
    if (!request) return;
    (void)request->ToString();
    fuzz::CheckRecordRoundTrip(kGenerateSignatureCommandInputJsonMetadata, *request);
    // The payload is decoded by the command; a bad payload must fail as a platform failure too.
    (void)platform::Base64Decode(request->Payload());
  });
  return 0;
}
