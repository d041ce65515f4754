#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Exception.hpp"
#include "platform/http/HttpHeaders.hpp"

namespace {

using platform::http::HttpHeaders;

std::vector<std::string> Names(const HttpHeaders& headers) {
  std::vector<std::string> names;
  for (const auto& [name, values] : headers) names.push_back(name);
  return names;
}

// Names are found case-insensitively and keep the order and spelling of their first addition,
// also after a name in the middle is removed.
TEST(HttpHeadersTest, FindsNamesInAnyCaseAndKeepsTheirOrderAcrossRemovals) {
  HttpHeaders headers;
  headers.Add("Accept", "a");
  headers.Add("X-Trace", "t1");
  headers.Add("user-agent", "u");
  headers.Add("x-TRACE", "t2");
  EXPECT_EQ(Names(headers), (std::vector<std::string>{"Accept", "X-Trace", "user-agent"}));
  EXPECT_EQ(headers.GetValue("X-TRACE"), "t1, t2");
  EXPECT_TRUE(headers.Remove("x-trace"));
  EXPECT_FALSE(headers.Remove("X-Trace"));
  EXPECT_EQ(Names(headers), (std::vector<std::string>{"Accept", "user-agent"}));
  EXPECT_EQ(headers.GetValue("User-Agent"), "u");
  headers.Set("ACCEPT", "b");
  headers.Add("X-Trace", "t3");
  EXPECT_EQ(Names(headers), (std::vector<std::string>{"Accept", "user-agent", "X-Trace"}));
  EXPECT_EQ(headers.GetValue("accept"), "b");
  EXPECT_EQ(headers.Count(), 3u);
  headers.Clear();
  EXPECT_FALSE(headers.Contains("Accept"));
  EXPECT_TRUE(headers.TryAddWithoutValidation("Accept", "c"));
  EXPECT_EQ(Names(headers), (std::vector<std::string>{"Accept"}));
}

// A value longer than 64 KiB cannot be sent: Add and Set refuse it with the refusal of a
// malformed value, which names the header and not the value. Added without validation it is
// kept, for the transport to refuse by name.
TEST(HttpHeadersTest, AValueOverSixtyFourKiBIsRefusedByName) {
  const std::string longest(platform::http::kMaxHeaderValueLength, 'k');
  const std::string tooLong = longest + "k";
  HttpHeaders headers;
  headers.Add("Authorization", longest);
  EXPECT_EQ(headers.GetValue("Authorization"), longest);
  for (const bool replace : {false, true}) {
    try {
      if (replace)
        headers.Set("Authorization", tooLong);
      else
        headers.Add("X-Other", tooLong);
      ADD_FAILURE() << "accepted";
    } catch (const platform::FormatException& e) {
      EXPECT_EQ(e.Message(), std::string("The format of the value of header '") + (replace ? "Authorization" : "X-Other") +
                                 "' is invalid.");
    }
  }
  EXPECT_EQ(headers.GetValue("Authorization"), longest);
  EXPECT_TRUE(headers.TryAddWithoutValidation("X-Other", tooLong));
  EXPECT_EQ(headers.GetValue("X-Other"), tooLong);
}

}  // namespace
