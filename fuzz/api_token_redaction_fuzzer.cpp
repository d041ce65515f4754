// The request text as the trace line shows it: no API token may survive the redaction.

#include "fuzz/FuzzSupport.hpp"
#include "platform/json/Json.hpp"
#include "platform/text/Redaction.hpp"
#include "plugin/Utilities/ApiTokenRedaction.hpp"

namespace json = platform::json;
using Trevasko::CryptoProviders::Notation::Utilities::ApiTokenRedaction;
using platform::text::kRedactedApiToken;
using Trevasko::CryptoProviders::Notation::Utilities::kUnparseableInputRedacted;

namespace {

// Every member that names the API token holds the placeholder; the rest of the tree is as read.
void CheckRedacted(const json::Value& original, const json::Value& shown) {
  FUZZ_CHECK(original.GetKind() == shown.GetKind());
  if (original.IsObject()) {
    FUZZ_CHECK(original.Members().size() == shown.Members().size());
    for (std::size_t i = 0; i < original.Members().size(); ++i) {
      const auto& [name, value] = original.Members()[i];
      FUZZ_CHECK(shown.Members()[i].first == name);
      if (ApiTokenRedaction::IsApiTokenKey(name))
        FUZZ_CHECK(shown.Members()[i].second == json::Value::String(kRedactedApiToken));
      else
        CheckRedacted(value, shown.Members()[i].second);
    }
  } else if (original.IsArray()) {
    FUZZ_CHECK(original.Items().size() == shown.Items().size());
    for (std::size_t i = 0; i < original.Items().size(); ++i) CheckRedacted(original.Items()[i], shown.Items()[i]);
  } else {
    FUZZ_CHECK(original == shown);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  std::string shown;
  fuzz::ExpectFailures([&] { shown = ApiTokenRedaction::RedactInputJson(text); });

  json::Value original;
  try {
    original = json::Parse(text);
  } catch (const platform::JsonException&) {
    // Unreadable text is shown unchanged or replaced as a whole.
    FUZZ_CHECK(shown == text || shown == kUnparseableInputRedacted);
    return 0;
  }
  FUZZ_MUST_SUCCEED("reading the redacted text", [&] { CheckRedacted(original, json::Parse(shown)); });
  return 0;
}
