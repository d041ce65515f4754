#include <gtest/gtest.h>

#include "platform/Base64.hpp"
#include "platform/Exception.hpp"

namespace {

TEST(Base64Test, RoundTripsAndRefusesEverythingButStrictPaddedText) {
  const std::vector<std::pair<std::string, std::string>> good = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}};
  for (const auto& [plain, encoded] : good) {
    std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
    EXPECT_EQ(platform::Base64Encode(bytes), encoded);
    EXPECT_EQ(platform::Base64Decode(encoded), bytes) << encoded;
  }
  for (const std::string bad : {"abc", "Zg=", "Z===", "====", "Zg==Zg==", "Zm9v\n", " Zm9v", "Zm-v", "Zm_v", "Z=g="}) {
    try {
      platform::Base64Decode(bad);
      ADD_FAILURE() << bad;
    } catch (const platform::FormatException& e) {
      EXPECT_EQ(e.Message(), platform::kBase64FormatMessage);
    }
  }
}

}  // namespace
