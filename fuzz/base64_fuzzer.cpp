// Strict Base64: decoding arbitrary text, and encoding arbitrary bytes.

#include "fuzz/FuzzSupport.hpp"
#include "platform/Base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ExpectFailures([&] {
    const std::vector<std::uint8_t> decoded = platform::Base64Decode(fuzz::Text(data, size));
    FUZZ_CHECK(size % 4 == 0);
    FUZZ_CHECK(decoded.size() <= size / 4 * 3);
    const std::string encoded = platform::Base64Encode(decoded);
    FUZZ_CHECK(encoded.size() == size);
    FUZZ_MUST_SUCCEED("decoding encoded bytes", [&] { FUZZ_CHECK(platform::Base64Decode(encoded) == decoded); });
  });

  const std::string encoded = platform::Base64Encode(data, size);
  FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
  FUZZ_MUST_SUCCEED("decoding encoded input", [&] {
    FUZZ_CHECK(platform::Base64Decode(encoded) == fuzz::Bytes(data, size));
  });
  return 0;
}
