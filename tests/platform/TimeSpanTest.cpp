#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/Exception.hpp"
#include "platform/TimeSpan.hpp"

namespace {

using platform::TimeSpan;

TEST(TimeSpanTest, TextForm) {
  struct Case {
    TimeSpan value;
    const char* text;
  };
  const std::vector<Case> cases = {
      {TimeSpan(0), "00:00:00"},
      {std::chrono::seconds(600), "00:10:00"},
      {std::chrono::seconds(30), "00:00:30"},
      {std::chrono::milliseconds(500), "00:00:00.5000000"},
      {std::chrono::milliseconds(10), "00:00:00.0100000"},
      {TimeSpan(1), "00:00:00.0000001"},
      {std::chrono::hours(24), "1.00:00:00"},
      {std::chrono::hours(49) + std::chrono::seconds(1) + TimeSpan(1234567), "2.01:00:01.1234567"},
      {-std::chrono::seconds(90), "-00:01:30"},
      {TimeSpan::max(), "10675199.02:48:05.4775807"},
      {TimeSpan::min(), "-10675199.02:48:05.4775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::FormatTimeSpan(c.value), c.text);
}

TEST(TimeSpanTest, FromSecondsTruncatesToWholeTicks) {
  struct Case {
    double seconds;
    std::int64_t ticks;
  };
  const std::vector<Case> cases = {
      {600, 6'000'000'000}, {0.5, 5'000'000}, {30, 300'000'000}, {0, 0},
      {1.00000009, 10'000'000},  // 10,000,000.9 ticks
      {-1.00000009, -10'000'000}, {1e-8, 0}, {-0.0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::TimeSpanFromSeconds(c.seconds).count(), c.ticks) << c.seconds;
}

TEST(TimeSpanTest, FromSecondsRefusesWhatDoesNotFit) {
  for (double s : {1e12, -1e12, 922337203685.4775808, std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()})
    EXPECT_THROW(platform::TimeSpanFromSeconds(s), platform::OverflowException) << s;
  EXPECT_THROW(platform::TimeSpanFromSeconds(std::nan("")), platform::ArgumentException);
  EXPECT_NO_THROW(platform::TimeSpanFromSeconds(922337203685.0));
}

}  // namespace
