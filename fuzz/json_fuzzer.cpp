// The JSON reader with the options of the Notation and service documents and with those of the
// configuration file; every tree it accepts must survive a write and a re-read unchanged, and no
// text holding a NUL byte is accepted.

#include "fuzz/FuzzSupport.hpp"
#include "platform/Exception.hpp"
#include "platform/json/Json.hpp"

namespace json = platform::json;

namespace {

void CheckWriteReadsBack(const json::Value& tree) {
  for (json::Layout layout : {json::Layout::Compact, json::Layout::Indented}) {
    const std::string written = json::Serialize(tree, layout);
    // The writer's output is pure ASCII.
    for (char c : written) FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);
    FUZZ_MUST_SUCCEED("re-reading written JSON", [&] {
      json::Value again = json::Parse(written);
      FUZZ_CHECK(again == tree);
      FUZZ_CHECK(json::Serialize(again, layout) == written);
    });
  }
}

// Reads the text of every string of the tree; returns how many could not be decoded (each fails
// with the reader's failure, nothing else).
std::size_t CountUnreadableStrings(const json::Value& tree) {
  std::size_t count = 0;
  if (tree.IsString()) {
    try {
      (void)tree.Text();
    } catch (const platform::JsonException&) {
      ++count;
    }
  }
  for (const auto& item : tree.Items()) count += CountUnreadableStrings(item);
  for (const auto& member : tree.Members()) count += CountUnreadableStrings(member.second);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  const json::ReadOptions documentOptions{};
  const json::ReadOptions configOptions{.allowComments = true, .skipByteOrderMark = true};
  const json::ReadOptions deferringOptions{.deferLoneSurrogates = true};
  const bool holdsNul = text.find('\0') != std::string_view::npos;
  bool strictAccepted = false;
  fuzz::ExpectFailures([&] {
    json::Value tree = json::Parse(text, documentOptions);
    strictAccepted = true;
    FUZZ_CHECK(!holdsNul);
    CheckWriteReadsBack(tree);
  });
  fuzz::ExpectFailures([&] {
    json::Value tree = json::Parse(text, configOptions);
    FUZZ_CHECK(!holdsNul);
    CheckWriteReadsBack(tree);
  });
  // Deferring lone surrogates accepts more documents, and one without such strings is read as
  // the strict reader reads it.
  fuzz::ExpectFailures([&] {
    json::Value tree = json::Parse(text, deferringOptions);
    FUZZ_CHECK(!holdsNul);
    if (CountUnreadableStrings(tree) == 0) {
      FUZZ_MUST_SUCCEED("strict read of a document without lone surrogates",
                        [&] { FUZZ_CHECK(json::Parse(text, documentOptions) == tree); });
    } else {
      FUZZ_CHECK(!strictAccepted);
    }
  });
  // The configuration options only add what they allow: a document the strict reader accepts
  // reads the same with them.
  if (strictAccepted) {
    FUZZ_MUST_SUCCEED("lenient read of a strict document",
                      [&] { FUZZ_CHECK(json::Parse(text, configOptions) == json::Parse(text, documentOptions)); });
  }
  return 0;
}
