// The last guard against secrets in written text, on arbitrary text: no known secret survives
// raw in a masked log line, and a JSON document stays a JSON document when it is masked.

#include <string>
#include <vector>

#include "fuzz/FuzzSupport.hpp"
#include "platform/SecretRegistry.hpp"
#include "platform/json/Json.hpp"

namespace json = platform::json;
using platform::SecretRegistry;

namespace {

// Secrets with the characters that make escaping interesting: the ones the JSON writer escapes,
// a quotation mark and backslashes, control characters, a code point beyond the basic plane.
const std::vector<std::string>& Secrets() {
  static const std::vector<std::string> secrets = {
      std::string("tok+SECRET&<a1>'b2`c3\r\0d4", 26), "q\"SECRET\\\\-8\\", "pw-SECRET\xF0\x9F\x98\x80-9",
      "sign-user:pw-SECRET+m2n3"};
  return secrets;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const auto& secret : Secrets()) SecretRegistry::Register(secret);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzz::Text(data, size));

  const std::string line = SecretRegistry::Mask(text);
  for (const auto& secret : Secrets()) FUZZ_CHECK(line.find(secret) == std::string::npos);

  try {
    (void)json::Parse(text);
  } catch (const platform::JsonException&) {
    return 0;
  }
  const std::string document = SecretRegistry::MaskJson(text);
  FUZZ_MUST_SUCCEED("reading the masked document", [&] { (void)json::Parse(document); });
  return 0;
}
