#pragma once

#include <string>

#include "fuzz/FuzzSupport.hpp"
#include "platform/json/Json.hpp"

namespace fuzz {

// A record that was read must write a document that reads back to an equal record, and that
// second record must write the same text.
template <class Mapping, class Record>
void CheckRecordRoundTrip(const Mapping& mapping, const Record& record) {
  namespace json = platform::json;
  for (json::Layout layout : {json::Layout::Compact, json::Layout::Indented}) {
    const std::string written = mapping.Serialize(record, layout);
    FUZZ_MUST_SUCCEED("re-reading a written record", [&] {
      auto again = mapping.Deserialize(written);
      FUZZ_CHECK(again.has_value());
      FUZZ_CHECK(*again == record);
      FUZZ_CHECK(mapping.Serialize(*again, layout) == written);
    });
  }
}

}  // namespace fuzz
