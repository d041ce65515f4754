#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Exception.hpp"
#include "platform/http/HttpHeaders.hpp"

namespace {

using platform::http::HttpHeaders;

// A value that would break the header framing is refused; the refusal, which reaches the error
// document, names the header and never quotes the value (it is often a credential).
TEST(HeaderValueRefusalTest, RefusesLineBreaksAndNulWithoutQuotingTheValue) {
  const std::string token = "tok-SECRET-1234";
  const std::vector<std::string> refused = {"Bearer " + token + "\r", "Bearer " + token + "\n",
                                            std::string("Bearer tok-SECRET\0-1234", 23), "Bearer " + token + "\r\nX-Injected: 1"};
  for (const auto& value : refused) {
    for (const bool replace : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(value) + (replace ? " (Set over a value)" : " (Add)"));
      HttpHeaders headers;
      if (replace) headers.Add("Authorization", "Bearer old");
      try {
        if (replace)
          headers.Set("Authorization", value);
        else
          headers.Add("Authorization", value);
        ADD_FAILURE() << "accepted";
      } catch (const platform::FormatException& e) {
        EXPECT_EQ(e.Message(), "The format of the value of header 'Authorization' is invalid.");
      }
      EXPECT_EQ(headers.GetValue("Authorization"), replace ? std::optional<std::string>("Bearer old") : std::nullopt);
      EXPECT_FALSE(headers.TryAddWithoutValidation("Authorization", value));
    }
  }
  HttpHeaders headers;
  headers.Add("Authorization", "Bearer " + token + "\t\x7F\xC3\xA9");
  EXPECT_EQ(headers.GetValue("Authorization"), "Bearer " + token + "\t\x7F\xC3\xA9");
}

}  // namespace
