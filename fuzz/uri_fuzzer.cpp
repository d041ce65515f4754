// Absolute URIs as the settings and the channel input give them.

#include "fuzz/FuzzSupport.hpp"
#include "platform/Uri.hpp"

using platform::Uri;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);

  bool parsed = false;
  Uri uri;
  fuzz::ExpectFailures([&] {
    uri = Uri::Parse(text);
    parsed = true;
  });
  Uri tried;
  FUZZ_CHECK(Uri::TryParse(text, tried) == parsed);
  if (!parsed) return 0;

  FUZZ_CHECK(tried == uri);
  FUZZ_CHECK(uri.OriginalString() == text);
  FUZZ_CHECK(!uri.Scheme().empty());
  // The canonical form is itself an absolute URI with the same canonical form.
  FUZZ_MUST_SUCCEED("reading the canonical form", [&] {
    const Uri again = Uri::Parse(uri.ToString());
    FUZZ_CHECK(again == uri);
    FUZZ_CHECK(again.Scheme() == uri.Scheme());
    FUZZ_CHECK(again.Host() == uri.Host());
    FUZZ_CHECK(again.Port() == uri.Port());
    FUZZ_CHECK(again.PathAndQuery() == uri.PathAndQuery());
  });
  return 0;
}
