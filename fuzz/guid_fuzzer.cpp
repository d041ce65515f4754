// GUID texts: the lenient Parse and TryParse, and the exact 36-character form.

#include <optional>

#include "fuzz/FuzzSupport.hpp"
#include "platform/Guid.hpp"

using platform::Guid;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);

  std::optional<Guid> parsed;
  fuzz::ExpectFailures([&] { parsed = Guid::Parse(text); });
  const std::optional<Guid> tried = Guid::TryParse(text);
  FUZZ_CHECK(parsed == tried);

  if (parsed) {
    const std::string canonical = parsed->ToString();
    FUZZ_CHECK(canonical.size() == 36);
    FUZZ_MUST_SUCCEED("reading the text form", [&] {
      FUZZ_CHECK(Guid::ParseExact(canonical) == *parsed);
      FUZZ_CHECK(Guid::Parse(canonical) == *parsed);
    });
  }

  std::optional<Guid> exact;
  fuzz::ExpectFailures([&] { exact = Guid::ParseExact(text); });
  if (exact) {
    FUZZ_CHECK(size == 36);
    // The exact form is one of the lenient forms.
    FUZZ_CHECK(parsed == exact);
  }
  return 0;
}
